// One database-mode transfer per input, through the real SQLite ODBC driver: the input's column
// names and values are stored in a table of a private SQLite database (with the SQLite library,
// as parameters, so every byte arrives), selected through ODBC under the input's names as
// quoted aliases, turned into the document, serialized and transformed with a fixed stylesheet.
//
// Input, line by line ("\n"):
//   line 1:  a stylesheet digit (0-3), then the table name
//   line 2+: one column each: its name, then its values, separated by tabs; "\N" is NULL
// In names and values "\n", "\t", "\\", "\0" and "\xHH" stand for the byte. The last row is
// as long as the longest column; missing values are NULL; empty lines are skipped. A zero byte
// cannot travel in the statement's text, so it is dropped from a column name.
//
// Each input goes through both ways of making the document: the DOM document with its writer,
// and the direct writer with the transformer's tree. Their texts must be the same bytes, their
// refusals the same texts, and the tree must transform as the written text does; any difference
// stops the run.
//
// With UBIX_FUZZ_WELLFORMED=1 in the environment, a built document that the copying
// stylesheet cannot parse back stops the run: that is a saved XML file that is not well-formed.

#include "FuzzRows.h"
#include "FuzzSupport.h"
#include "platform/RunContext.h"

#include "DomReference.h"
#include "platform/Database.h"
#include "platform/Exceptions.h"
#include "platform/Recordset.h"
#include "xml/document/DocumentWriter.h"
#include "xml/engine/XmlProcessor.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace {

const char *const kStylesheets[] = {
    // The document copied: it must parse back.
    "<xsl:stylesheet version=\"1.0\" xmlns:xsl=\"http://www.w3.org/1999/XSL/Transform\">"
    "<xsl:template match=\"@*|node()\"><xsl:copy><xsl:apply-templates select=\"@*|node()\"/>"
    "</xsl:copy></xsl:template></xsl:stylesheet>",
    // A table in HTML, names and values in text and attributes.
    "<xsl:stylesheet version=\"1.0\" xmlns:xsl=\"http://www.w3.org/1999/XSL/Transform\">"
    "<xsl:output method=\"html\" encoding=\"windows-1250\"/>"
    "<xsl:template match=\"/\"><html><body><table>"
    "<xsl:for-each select=\"/*/*\"><tr title=\"{name()}\"><xsl:for-each select=\"*\">"
    "<td class=\"{name()}\"><xsl:value-of select=\".\"/></td></xsl:for-each></tr>"
    "</xsl:for-each></table></body></html></xsl:template></xsl:stylesheet>",
    // Text, through the string functions.
    "<xsl:stylesheet version=\"1.0\" xmlns:xsl=\"http://www.w3.org/1999/XSL/Transform\">"
    "<xsl:output method=\"text\" encoding=\"UTF-8\"/>"
    "<xsl:template match=\"/\"><xsl:for-each select=\"//*[not(*)]\">"
    "<xsl:sort select=\".\"/><xsl:value-of select=\"concat(local-name(), '=', "
    "normalize-space(translate(., 'abc', 'ABC')), ':', string-length(.), ':', "
    "substring-before(., ' '), ':', number(.), '&#10;')\"/></xsl:for-each>"
    "</xsl:template></xsl:stylesheet>",
    // XML in windows-1250, values become attributes and element names come from the data.
    "<xsl:stylesheet version=\"1.0\" xmlns:xsl=\"http://www.w3.org/1999/XSL/Transform\">"
    "<xsl:output method=\"xml\" encoding=\"windows-1250\" indent=\"yes\"/>"
    "<xsl:template match=\"/*\"><rows><xsl:for-each select=\"*\"><row>"
    "<xsl:for-each select=\"*\"><xsl:attribute name=\"{local-name()}\">"
    "<xsl:value-of select=\".\"/></xsl:attribute></xsl:for-each>"
    "<xsl:copy-of select=\"*\"/></row></xsl:for-each></rows></xsl:template>"
    "</xsl:stylesheet>",
};
constexpr size_t kStylesheetCount = sizeof(kStylesheets) / sizeof(kStylesheets[0]);

struct CInput : CFuzzRows {
    size_t m_nStylesheet = 0;
};

CInput Parse(std::string_view text) {
    CInput input;
    std::vector<std::string_view> lines = Split(text, '\n');
    std::string_view first = lines.front();
    if (!first.empty()) {
        input.m_nStylesheet = static_cast<unsigned char>(first.front()) % kStylesheetCount;
        first.remove_prefix(1);
    }
    input.m_strTable = Unescape(first);
    ParseColumns(lines, 1, input);
    return input;
}

[[noreturn]] void Difference(const char *what, const std::string &reference,
                             const std::string &direct) {
    std::fprintf(stderr, "ubix fuzz: the two paths differ in %s\nDOM:    %s\ndirect: %s\n", what,
                 Printable(reference).c_str(), Printable(direct).c_str());
    std::abort();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    static CFuzzDatabase database;
    static const bool bCheckWellFormed = [] {
        const char *value = std::getenv("UBIX_FUZZ_WELLFORMED");
        return value != nullptr && std::string_view(value) == "1";
    }();

    const CInput input = Parse(std::string_view(reinterpret_cast<const char *>(data), size));
    if (input.m_names.empty())
        return -1; // a statement needs a column
    database.Store(input);

    const std::string sql = SelectStatement(input);

    try {
        CRunContext context;
        CDatabase connection;
        connection.OpenEx(kSqliteDsn, "", "");
        const char *const stylesheet = kStylesheets[input.m_nStylesheet];

        bool bReference, bReferenceTransformed = false;
        CString referenceError, referenceXml, referenceResult;
        {
            CRecordset recordset(&connection);
            recordset.Open(CRecordset::forwardOnly, sql);
            CXmlProcessor processor(context);
            CDomReference dom(processor);
            bReference = dom.BuildXmlDocument(&recordset, input.m_strTable);
            referenceError = processor.GetErrorText();
            if (bReference) {
                referenceXml = dom.GetXmlText();
                bReferenceTransformed = processor.TransformWithXslt(stylesheet);
                referenceResult = processor.GetResultText() + processor.GetErrorText();
            }
        }

        CRecordset recordset(&connection);
        recordset.Open(CRecordset::forwardOnly, sql);
        CStringSink sink;
        bool bTransformed = false;
        CString result;
        {
            CXmlProcessor processor(context);
            const bool bBuilt = processor.BuildSourceTree(&recordset, input.m_strTable, &sink);
            if (bBuilt != bReference || processor.GetErrorText() != referenceError)
                Difference("the refusal", referenceError, processor.GetErrorText());
            if (!bBuilt)
                return 0;
            if (sink.m_text != referenceXml)
                Difference("the XML text", referenceXml, sink.m_text);
            bTransformed = processor.TransformWithXslt(stylesheet);
            result = processor.GetResultText() + processor.GetErrorText();
        }
        if (result != referenceResult)
            Difference("the result", referenceResult, result);
        // The tree against the written text, parsed.
        const std::string &folder = PrepareFuzzProcess();
        WriteFileBytes(folder + "/direct.xml", sink.m_text);
        CXmlProcessor parsed(context);
        parsed.LoadXmlFile(folder + "/direct.xml");
        const bool bParsedTransformed = parsed.TransformWithXslt(stylesheet);
        if (bParsedTransformed != bTransformed ||
            parsed.GetResultText() + parsed.GetErrorText() != result)
            Difference("the tree", parsed.GetResultText() + parsed.GetErrorText(), result);
        if (bCheckWellFormed && !bReferenceTransformed && input.m_nStylesheet == 0) {
            std::fprintf(stderr, "ubix fuzz: the built document does not parse back: %s\n%s\n",
                         referenceResult.c_str(), referenceXml.c_str());
            std::abort();
        }
    } catch (const CDBException &e) {
        // A statement the driver refuses ends the command with the database's message.
        (void)e.what();
    }
    return 0;
}
