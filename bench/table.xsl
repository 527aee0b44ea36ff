<?xml version="1.0" encoding="UTF-8"?>
<!-- Every row of the generated document as one row of an HTML table, every column as a cell;
     the header comes from the first row's element names. -->
<xsl:stylesheet version="1.0" xmlns:xsl="http://www.w3.org/1999/XSL/Transform">
  <xsl:output method="html" encoding="UTF-8" indent="no"/>

  <xsl:template match="/">
    <html>
      <head>
        <title>Položky</title>
      </head>
      <body>
        <table border="1">
          <tr>
            <xsl:for-each select="vertano_data/*[1]/*">
              <th><xsl:value-of select="name()"/></th>
            </xsl:for-each>
          </tr>
          <xsl:for-each select="vertano_data/*">
            <tr>
              <xsl:for-each select="*">
                <td><xsl:value-of select="."/></td>
              </xsl:for-each>
            </tr>
          </xsl:for-each>
        </table>
        <p>Řádků: <xsl:value-of select="count(vertano_data/*)"/></p>
      </body>
    </html>
  </xsl:template>
</xsl:stylesheet>
