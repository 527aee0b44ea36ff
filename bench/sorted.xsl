<?xml version="1.0" encoding="UTF-8"?>
<!-- The rows of bench's table sorted by category, then by price from the highest, as one HTML
     table with a header from the first row's element names. The sort makes the stylesheet one
     that needs the whole document before its first row is written. -->
<xsl:stylesheet version="1.0" xmlns:xsl="http://www.w3.org/1999/XSL/Transform">
  <xsl:output method="html" encoding="UTF-8" indent="no"/>

  <xsl:template match="/">
    <html>
      <head>
        <title>Položky podle kategorie</title>
      </head>
      <body>
        <table border="1">
          <tr>
            <xsl:for-each select="vertano_data/*[1]/*">
              <th><xsl:value-of select="name()"/></th>
            </xsl:for-each>
          </tr>
          <xsl:for-each select="vertano_data/*">
            <xsl:sort select="kategorie"/>
            <xsl:sort select="cena" data-type="number" order="descending"/>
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
