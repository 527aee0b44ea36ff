<?xml version="1.0" encoding="UTF-8"?>
<!-- Renders the rows of a Ubix document as an HTML table: one row per record, one cell per
     column, with the column names as the header. -->
<xsl:stylesheet version="1.0" xmlns:xsl="http://www.w3.org/1999/XSL/Transform">
  <xsl:output method="html" encoding="UTF-8" indent="yes"/>

  <xsl:template match="/vertano_data">
    <html lang="cs">
      <head>
        <title>Přehled záznamů</title>
      </head>
      <body>
        <h1>Přehled záznamů</h1>
        <table border="1">
          <tr>
            <xsl:for-each select="*[1]/*">
              <th><xsl:value-of select="name()"/></th>
            </xsl:for-each>
          </tr>
          <xsl:for-each select="*">
            <tr>
              <xsl:for-each select="*">
                <td><xsl:value-of select="."/></td>
              </xsl:for-each>
            </tr>
          </xsl:for-each>
        </table>
        <p>Počet řádků: <xsl:value-of select="count(*)"/></p>
      </body>
    </html>
  </xsl:template>
</xsl:stylesheet>
