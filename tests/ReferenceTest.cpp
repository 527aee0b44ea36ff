// The programs link their own build of the XSLT library (with patches of ours) and write the
// result with writers of their own. The system's library stays the reference: the same reports
// run through ubix-batch, through the system's Xalan command line and through the command line
// of our build, from a file and from every data source, and give the same bytes.

#include "TestSupport.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

// The stylesheets of tests/reports/.
const char *const kReports[] = {"report.xsl", "grouping.xsl", "zebra.xsl", "listing.xsl"};

std::string Report(const std::string &name) {
    return std::string(UBIX_SOURCE_DIR) + "/tests/reports/" + name;
}

// Categories and names with Czech letters in windows-1250, an empty category among them.
const char *const kCategories[] = {"\x8Arouby",
                                   "\xC8"
                                   "epy",
                                   "H\xF8"
                                   "eb\xEDky",
                                   "matice",
                                   "",
                                   "podlo\x9Eky"};

// Rows as ubix-batch writes them from a database: windows-1250, one element per column.
std::string Rows(int count) {
    std::string xml = "<?xml version=\"1.0\" encoding=\"windows-1250\"?>\n<vertano_data>";
    for (int i = 1; i <= count; ++i) {
        const int cents = (i * 3779) % 120000 - 20000;
        xml += "<polozka><id>" + std::to_string(i) + "</id><nazev>Polo\x9Eka \xE8. " +
               std::to_string(i % 17) + "</nazev><kategorie>" + kCategories[i % 6] +
               "</kategorie><castka>";
        if (i % 11 != 0)
            xml += std::to_string(cents / 100) + "." + std::to_string(std::abs(cents % 100));
        xml += "</castka><mnozstvi>" + std::to_string(i % 13) + ".25</mnozstvi><datum>2026-0" +
               std::to_string(i % 9 + 1) + "-1" + std::to_string(i % 10) + "</datum></polozka>";
    }
    return xml + "</vertano_data>\n";
}

class ReferenceTest : public ::testing::Test {
protected:
    // The result of a command line of the library for `xml` and `xslt`, written to a file.
    std::string XalanResult(const std::string &program, const std::string &xml,
                            const std::string &xslt) {
        const std::string out = m_dir / "xalan.out";
        const CProcessResult r = RunProcess({program, "-o", out, xml, xslt});
        EXPECT_EQ(r.m_status, 0) << program << ": " << r.m_err;
        return ReadFileBytes(out);
    }
    // Compares ubix-batch's result `ours` with both command lines'.
    void ExpectTheLibrarysBytes(const std::string &ours, const std::string &xml,
                                const std::string &xslt) {
        const std::string system = XalanResult(UBIX_SYSTEM_XALAN_PROGRAM, xml, xslt);
        EXPECT_FALSE(system.empty());
        EXPECT_EQ(ours, system) << "ubix-batch and the system's library differ on " << xslt;
        EXPECT_EQ(XalanResult(UBIX_XALAN_PROGRAM, xml, xslt), system)
            << "our build and the system's library differ on " << xslt;
    }
    CTempDir m_dir;
};

TEST_F(ReferenceTest, FileModeGivesTheSystemLibrarysBytes) {
    const std::string xml = m_dir / "rows.xml";
    WriteFileBytes(xml, Rows(400));
    for (const char *report : kReports) {
        SCOPED_TRACE(report);
        const std::string result = m_dir / "result";
        const CProcessResult r = RunProcess(
            {BatchProgram(), "--xml", xml, "--xslt", Report(report), "--result", result});
        ASSERT_EQ(r.m_status, 0) << r.m_err;
        ExpectTheLibrarysBytes(ReadFileBytes(result), xml, Report(report));
    }
}

class ReferenceSourceTest : public ReferenceTest,
                            public ::testing::WithParamInterface<std::string> {};

TEST_P(ReferenceSourceTest, DatabaseModeGivesTheSystemLibrarysBytes) {
    const CDataSource &source = DataSourceNamed(GetParam());
    const std::string table = "ubix_reference_" + std::to_string(::getpid());
    std::string insert = "INSERT INTO " + table + " VALUES ";
    for (int i = 1; i <= 60; ++i) {
        insert += (i > 1 ? ", (" : "(") + std::to_string(i) + ", 'Polo\xC5\xBEka \xC4\x8D. " +
                  std::to_string(i % 7) + "', '" +
                  (i % 3 == 0 ? "\xC4\x8D"
                                "epy"
                              : "matice") +
                  "', " + (i % 10 == 0 ? "NULL" : std::to_string((i * 73) % 900 - 150) + ".5") +
                  ", " + std::to_string(i % 5) + ")";
    }
    Execute(source, {"DROP TABLE IF EXISTS " + table,
                     "CREATE TABLE " + table +
                         " (id INTEGER, nazev VARCHAR(40), kategorie VARCHAR(20),"
                         " castka DECIMAL(10,2), mnozstvi INTEGER)",
                     insert});
    for (const char *report : kReports) {
        SCOPED_TRACE(report);
        const std::string xml = m_dir / "rows.xml";
        const std::string result = m_dir / "result";
        const CProcessResult r = RunProcess(
            {BatchProgram(), "--database", "--dsn", source.m_dsn, "--user", source.m_user, "--sql",
             "SELECT * FROM " + table + " ORDER BY id", "--table", "polozka", "--xml", xml,
             "--xslt", Report(report), "--result", result},
            {{"UBIX_PASSWORD", source.m_password}});
        ASSERT_EQ(r.m_status, 0) << r.m_err;
        ExpectTheLibrarysBytes(ReadFileBytes(result), xml, Report(report));
    }
    Execute(source, {"DROP TABLE " + table});
}

INSTANTIATE_TEST_SUITE_P(DataSources, ReferenceSourceTest, ::testing::ValuesIn(DataSourceNames()),
                         DataSourceCaseName);

} // namespace
