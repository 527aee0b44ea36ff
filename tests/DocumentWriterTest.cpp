// The run writes the XML text and the transformer's tree straight from the rows. The DOM
// document and its writer (CDomReference in the test support) are the reference: for the same
// rows the text must be byte for byte the one the DOM writer gives, and a transformation of the
// tree must give what it gives on the written text.

#include "xml/document/DocumentWriter.h"
#include "platform/Recordset.h"
#include "platform/RunContext.h"
#include "support/DomReference.h"
#include "support/RecordingUserInterface.h"
#include "support/TestSupport.h"
#include "xml/engine/XmlProcessor.h"

#include <gtest/gtest.h>

#include <optional>
#include <unistd.h>

namespace {

const char kIdentity[] =
    "<xsl:stylesheet version=\"1.0\" xmlns:xsl=\"http://www.w3.org/1999/XSL/Transform\">"
    "<xsl:output method=\"xml\" encoding=\"UTF-8\"/>"
    "<xsl:template match=\"@*|node()\"><xsl:copy><xsl:apply-templates select=\"@*|node()\"/>"
    "</xsl:copy></xsl:template></xsl:stylesheet>";

class CStringSink : public CByteSink {
public:
    void Write(const void *buffer, size_t count) override {
        m_text.append(static_cast<const char *>(buffer), count);
        ++m_writes;
    }
    std::string m_text;
    int m_writes = 0;
};

using Value = std::optional<std::string>; // nullopt: NULL

struct CColumn {
    std::string m_name;
    std::vector<Value> m_values; // one per row
};

struct Case {
    Case(const char *label_, std::vector<CColumn> columns_, std::string table_ = "R",
         std::string heldBytes_ = "")
        : m_label(label_), m_columns(std::move(columns_)), m_table(std::move(table_)),
          m_heldBytes(std::move(heldBytes_)) {}
    const char *m_label;
    std::vector<CColumn> m_columns;
    std::string m_table;
    // Bytes both texts must hold, where a writer could go wrong.
    std::string m_heldBytes;
};

// What one path made of the rows.
struct COutcome {
    bool m_bBuilt = false;
    std::string m_error, m_xml, m_result;
};

class DocumentWriterTest : public ::testing::TestWithParam<std::string> {
protected:
    void SetUp() override {
        m_source = DataSourceNamed(GetParam());
        ASSERT_FALSE(m_source.m_dsn.empty());
        m_table = "ubix_writer_" + std::to_string(::getpid());
        m_database.OpenEx(m_source.m_dsn, m_source.m_user, m_source.m_password);
    }
    void TearDown() override {
        m_database.Close();
        if (!m_source.m_dsn.empty())
            Execute(m_source, {"DROP TABLE IF EXISTS " + m_table});
    }

    static std::string Literal(const Value &value) {
        if (!value)
            return "NULL";
        std::string out = "'";
        for (const char c : *value)
            out += c == '\'' ? std::string("''") : std::string(1, c);
        return out + "'";
    }

    // Stores the columns in a fresh table and gives the statement that reads them in order.
    std::string Store(const std::vector<CColumn> &columns) {
        std::string create = "CREATE TABLE " + m_table + " (k INTEGER";
        std::string select = "SELECT ";
        for (size_t i = 0; i < columns.size(); ++i) {
            create += ", c" + std::to_string(i) + " " + m_source.m_longTextType;
            select += (i ? ", c" : "c") + std::to_string(i) + " AS \"" + columns[i].m_name + "\"";
        }
        std::vector<std::string> statements = {"DROP TABLE IF EXISTS " + m_table, create + ")"};
        const size_t rows = columns.empty() ? 0 : columns[0].m_values.size();
        for (size_t r = 0; r < rows; ++r) {
            std::string insert = "INSERT INTO " + m_table + " VALUES (" + std::to_string(r);
            for (const CColumn &column : columns)
                insert += ", " + Literal(column.m_values[r]);
            statements.push_back(insert + ")");
        }
        Execute(m_source, statements);
        return select + " FROM " + m_table + " ORDER BY k";
    }

    COutcome Reference(const std::string &sql, const std::string &rowName) {
        CRecordset recordset(&m_database);
        recordset.Open(AFX_DB_USE_DEFAULT_TYPE, sql, CRecordset::none);
        CXmlProcessor processor(m_context);
        CDomReference dom(processor);
        COutcome out;
        out.m_bBuilt = dom.BuildXmlDocument(&recordset, rowName);
        out.m_error = processor.GetErrorText();
        if (out.m_bBuilt) {
            out.m_xml = dom.GetXmlText();
            EXPECT_TRUE(processor.TransformWithXslt(kIdentity)) << processor.GetErrorText();
            out.m_result = processor.GetResultText();
        }
        return out;
    }

    COutcome Direct(const std::string &sql, const std::string &rowName) {
        CRecordset recordset(&m_database);
        recordset.Open(AFX_DB_USE_DEFAULT_TYPE, sql, CRecordset::none);
        CXmlProcessor processor(m_context);
        CStringSink sink;
        COutcome out;
        out.m_bBuilt = processor.BuildSourceTree(&recordset, rowName, &sink);
        out.m_error = processor.GetErrorText();
        if (out.m_bBuilt) {
            out.m_xml = sink.m_text;
            EXPECT_TRUE(processor.TransformWithXslt(kIdentity)) << processor.GetErrorText();
            out.m_result = processor.GetResultText();
        }
        return out;
    }

    // The transformation of a written text, parsed as file mode parses it.
    std::string TransformText(const std::string &xml) {
        WriteFileBytes(m_dir / "in.xml", xml);
        CXmlProcessor processor(m_context);
        EXPECT_TRUE(processor.LoadXmlFile(m_dir / "in.xml"));
        EXPECT_TRUE(processor.TransformWithXslt(kIdentity)) << processor.GetErrorText();
        return processor.GetResultText();
    }

    void Compare(const Case &c) {
        SCOPED_TRACE(c.m_label);
        const std::string sql = Store(c.m_columns);
        const COutcome reference = Reference(sql, c.m_table);
        const COutcome direct = Direct(sql, c.m_table);
        ASSERT_EQ(direct.m_bBuilt, reference.m_bBuilt)
            << direct.m_error << " / " << reference.m_error;
        EXPECT_EQ(direct.m_error, reference.m_error);
        if (!direct.m_bBuilt)
            return;
        EXPECT_EQ(testing::PrintToString(direct.m_xml), testing::PrintToString(reference.m_xml));
        EXPECT_NE(reference.m_xml.find(c.m_heldBytes), std::string::npos)
            << testing::PrintToString(reference.m_xml);
        EXPECT_EQ(direct.m_result, TransformText(direct.m_xml));
        EXPECT_EQ(direct.m_result, reference.m_result);
    }

    CDataSource m_source;
    std::string m_table;
    CDatabase m_database;
    CTempDir m_dir;
    CRecordingUserInterface m_ui;
    CRunContext m_context{m_ui};
};

std::string Repeat(const std::string &piece, size_t times) {
    std::string out;
    for (size_t i = 0; i < times; ++i)
        out += piece;
    return out;
}

TEST_P(DocumentWriterTest, SameBytesAsTheDomWriter) {
    const Case cases[] = {
        {"Czech", {{"v", {"\xC4\x8D\xC5\xA0\xC5\x99\xC5\xAF \xC3\x81\xC3\xA9 \xE2\x82\xAC"}}}},
        {"Escapes", {{"v", {"a & b < c > d \" ' ]]> &amp;"}}}},
        {"NullAndEmpty", {{"a", {std::nullopt, ""}}, {"b", {"", std::nullopt}}}},
        {"WhiteSpaceOnly", {{"v", {" ", "\t", "\n", "  \r\n  "}}}},
        {"LineEnds", {{"v", {"a\rb\nc\td", "\r\n", "\r", "x\r"}}}},
        {"OutsideTheBasicPlane", {{"v", {"\xF0\x9F\x98\x80 \xF0\x9D\x84\x9E!"}}}},
        {"Windows1250Lacks",
         {{"v", {"\xD0\x96\xD0\xB8\xD0\xB7\xD0\xBD\xD1\x8C \xC5\x92 \xC3\xA0"}}}},
        // U+0081 would be the byte 0x81, which windows-1250 leaves undefined; U+200B and
        // U+FEFF are characters ICU claims to write and then writes as nothing.
        {"UndefinedByte", {{"v", {"a\xC2\x81z"}}}, "R", "a&#x81;z"},
        {"ZeroWidthSpace", {{"v", {"a\xE2\x80\x8Bz"}}}, "R", "<v>a&#x200B;z</v>"},
        {"ByteOrderMark", {{"v", {"\xEF\xBB\xBFz"}}}, "R", "<v>&#xFEFF;z</v>"},
        {"LongValue", {{"v", {Repeat("\xC5\x99\xC3\xA1\x64\x65k & <x> \xD0\x96\r\n", 40000)}}}},
        {"SameNamedColumns", {{"x", {"1", "2"}}, {"x", {"a", std::nullopt}}}},
        {"NamesLowerCased", {{"N\xC3\x81ZEV", {"1"}}, {"\xC4\x8C\xC3\x8DSLO", {"2"}}}, "Test"},
        {"NoRows", {{"v", {}}}},
        // The library takes a name as a C string: it ends at a zero byte.
        {"TableNameWithZeroByte", {{"v", {"1"}}}, std::string("TE\0\0X", 5)},
        {"NoRowsBadNames", {{"a b", {}}}, "1 2"},
        // Refused names and values, with the same texts.
        {"EmptyTableName", {{"v", {"1"}}}, ""},
        {"TableNameWithBlank", {{"v", {"1"}}}, "T T"},
        {"ColumnNameStartsWithDigit", {{"v", {"1"}}, {"1x", {"2"}}}},
        {"ColumnNameWithColon", {{"a:b", {"1"}}}},
        {"ColumnNameWindows1250Lacks", {{"\xD0\x98\xD0\xBC\xD1\x8F", {"1"}}}},
        {"ControlCharacter", {{"v", {"ok", "a\x01z"}}}},
        {"ControlCharacterBeforeABadName", {{"v", {"\x1B"}}, {"a b", {"1"}}}},
    };
    for (const Case &c : cases)
        Compare(c);
    // Only SQLite keeps bytes that are no text; the name is refused before its value.
    if (GetParam() == "Sqlite") {
        Compare({"NotText", {{"v", {"ok", "x\xFFy"}}}});
        Compare({"NotTextUnderABadName", {{"v", {"1"}}, {"a b", {"x\xFFy"}}}});
    }
}

TEST_P(DocumentWriterTest, TextReachesTheSinkInPieces) {
    // Far more text than one buffer: it arrives in several writes, and the pieces are the text.
    const std::vector<Value> values(300, Value(Repeat("abc&", 2500)));
    const std::string sql = Store({{"v", values}});
    const COutcome reference = Reference(sql, "R");
    CRecordset recordset(&m_database);
    recordset.Open(AFX_DB_USE_DEFAULT_TYPE, sql, CRecordset::none);
    CXmlProcessor processor(m_context);
    CStringSink sink;
    ASSERT_TRUE(processor.BuildSourceTree(&recordset, "R", &sink));
    EXPECT_GT(sink.m_writes, 2);
    EXPECT_EQ(sink.m_text, reference.m_xml);
}

INSTANTIATE_TEST_SUITE_P(Drivers, DocumentWriterTest, ::testing::ValuesIn(DataSourceNames()),
                         DataSourceCaseName);

TEST(DocumentWriter, EscapesAndReferences) {
    const struct {
        std::u16string m_value;
        std::string m_bytes;
    } cases[] = {
        {u"", ""},
        {u"plain", "plain"},
        {u"&<>\r\n\t\"'", "&amp;&lt;&gt;&#xD;\n\t\"'"},
        {u"\u010D\u0160\u0159\u016F", "\xE8\x8A\xF8\xF9"},
        {u"\u041F\u20AC", "&#x41F;\x80"},
        {u"\U0001F600", "&#x1F600;"},
        {u"\u0081\u0083\u0088\u0090\u0098", "&#x81;&#x83;&#x88;&#x90;&#x98;"},
        {u"\u200B\u200F\u2060\u206F\uFE00\uFE0F\uFEFF", "&#x200B;&#x200F;&#x2060;&#x206F;&#xFE00;"
                                                        "&#xFE0F;&#xFEFF;"},
    };
    for (const auto &c : cases) {
        std::string out;
        AppendEscapedText(c.m_value.data(), c.m_value.size(), out);
        EXPECT_EQ(out, c.m_bytes);
    }
}

} // namespace
