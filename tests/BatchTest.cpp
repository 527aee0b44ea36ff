#include "batch/BatchOptions.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <unistd.h>

namespace {

const char kStylesheet[] =
    "<xsl:stylesheet version=\"1.0\" xmlns:xsl=\"http://www.w3.org/1999/XSL/Transform\">"
    "<xsl:output method=\"text\" encoding=\"UTF-8\"/><xsl:template match=\"/\">"
    "<xsl:for-each select=\"/vertano_data/*/*\"><xsl:value-of select=\".\"/>;</xsl:for-each>"
    "</xsl:template></xsl:stylesheet>";

class BatchTest : public ::testing::Test {
protected:
    void SetUp() override {
        WriteFileBytes(dir / "s.xsl", kStylesheet);
        WriteFileBytes(dir / "in.xml", "<vertano_data><T><a>\xC4\x8D</a></T></vertano_data>");
    }
    CProcessResult Batch(std::vector<std::string> args,
                         const std::map<std::string, std::string> &env = {}) {
        args.insert(args.begin(), BuiltProgram("ubix-batch"));
        return RunProcess(args, env, dir.Path());
    }
    CTempDir dir;
};

TEST_F(BatchTest, VersionHelpAndUsage) {
    CProcessResult r = Batch({"--version"});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, "ubix-batch 1.0.0.1\n");
    EXPECT_EQ(r.err, "");

    r = Batch({"--help"});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, kBatchUsage);
    EXPECT_EQ(r.err, "");

    for (const std::vector<std::string> &args :
         {std::vector<std::string>{"--bogus"}, {"--xml"}, {"file.xml"}, {"--database", "--sql"}}) {
        r = Batch(args);
        EXPECT_EQ(r.status, 64) << args[0];
        EXPECT_EQ(r.out, "");
        EXPECT_NE(r.err.find("Usage: ubix-batch"), std::string::npos);
    }
}

TEST_F(BatchTest, FileMode) {
    // The database options are ignored without --database.
    CProcessResult r = Batch({"--xml", "in.xml", "--xslt", "s.xsl", "--result", "out.txt", "--dsn",
                              "NoSuchDataSource", "--sql", "not sql"});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, "Transport proběhl v pořádku!\n");
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(ReadFileBytes(dir / "out.txt"), "\xC4\x8D;");

    r = Batch({"--xml", "missing.xml", "--xslt", "s.xsl", "--result", "out.txt"});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, "Nepovedlo se vytvorit XML !!!\nChyba : [Nepovedlo otevřít XML !!!]\n");

    r = Batch({"--xml", "", "--xslt", "s.xsl"});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "Není zadán vstupní XML soubor !!!\n");

    r = Batch({"--xml=in.xml", "--xslt=s.xsl", "--result=/dev/full"});
    EXPECT_EQ(r.status, 2);
    EXPECT_EQ(r.out, "");
    EXPECT_NE(r.err.find("/dev/full"), std::string::npos);
}

class BatchSourceTest : public BatchTest, public ::testing::WithParamInterface<std::string> {};

TEST_P(BatchSourceTest, DatabaseMode) {
    const CDataSource &source = DataSourceNamed(GetParam());
    const std::string table = "ubix_batch_" + std::to_string(::getpid());
    Execute(source, {"DROP TABLE IF EXISTS " + table, "CREATE TABLE " + table + " (a VARCHAR(9))",
                     "INSERT INTO " + table + " VALUES ('\xC5\x99\xC3\xA1\x64\x65k')"});
    const std::vector<std::string> common = {"--database", "--dsn",     source.dsn,
                                             "--user",     source.user, "--table",
                                             "T",          "--xslt",    "s.xsl"};
    auto with = [&](std::vector<std::string> extra) {
        std::vector<std::string> args = common;
        args.insert(args.end(), extra.begin(), extra.end());
        return args;
    };
    const std::map<std::string, std::string> password = {{"UBIX_PASSWORD", source.password}};

    CProcessResult r =
        Batch(with({"--sql", "SELECT * FROM " + table, "--xml", "out.xml", "--result", "out.txt"}),
              password);
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, "Transport proběhl v pořádku!\n");
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(ReadFileBytes(dir / "out.txt"), "\xC5\x99\xC3\xA1\x64\x65k;");
    EXPECT_NE(ReadFileBytes(dir / "out.xml").find("<T><a>\xF8\xE1\x64\x65k</a></T>"),
              std::string::npos);

    r = Batch(with({"--sql", "UPDATE " + table + " SET a = 'x'"}), password);
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "SQL příkaz musí začínat příkazem SELECT!\n");

    r = Batch(with({"--sql", "SELECT * FROM " + table + "_missing"}), password);
    EXPECT_EQ(r.status, 2);
    EXPECT_EQ(r.out, "");
    EXPECT_NE(r.err.find("SQLSTATE"), std::string::npos) << r.err;
    EXPECT_EQ(r.err.back(), '\n');

    // Without the password in the environment a server refuses the login; the SQLite driver
    // asks for none.
    r = Batch(with({"--sql", "SELECT * FROM " + table}), {{"UBIX_PASSWORD", ""}});
    if (source.password.empty()) {
        EXPECT_EQ(r.status, 0) << r.err;
    } else {
        EXPECT_EQ(r.status, 2);
        EXPECT_EQ(r.out, "");
        EXPECT_NE(r.err.find("SQLSTATE"), std::string::npos) << r.err;
    }
    Execute(source, {"DROP TABLE " + table});
}

INSTANTIATE_TEST_SUITE_P(DataSources, BatchSourceTest, ::testing::ValuesIn(DataSourceNames()),
                         DataSourceCaseName);

TEST_F(BatchTest, UnknownDataSource) {
    const CProcessResult r =
        Batch({"--database", "--dsn", "NoSuchDataSource", "--sql", "SELECT 1"});
    EXPECT_EQ(r.status, 2);
    EXPECT_EQ(r.err, "[unixODBC][Driver Manager]Data source name not found and no default driver "
                     "specified (SQLSTATE IM002, native error 0)\n");
}

TEST_F(BatchTest, ProgressOnlyOnATerminal) {
    const std::string table = "ubix_progress_" + std::to_string(::getpid());
    Execute(SqliteSource(), {"DROP TABLE IF EXISTS " + table,
                             "CREATE TABLE " + table +
                                 " AS WITH RECURSIVE c(x) AS (SELECT 1 UNION "
                                 "ALL SELECT x + 1 FROM c WHERE x < 25000) SELECT x AS a FROM c"});
    const std::vector<std::string> args = {
        "--database", "--dsn", SqliteSource().dsn, "--sql", "SELECT * FROM " + table,
        "--table",    "T",     "--xslt",           "s.xsl"};
    // In a pipe: nothing but the outcome.
    CProcessResult r = Batch(args);
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, "Transport proběhl v pořádku!\n");
    EXPECT_EQ(r.err, "");

    // On a terminal (script gives the program one): rows fetched, then the transformation.
    std::string command = "'" + BuiltProgram("ubix-batch") + "'";
    for (const std::string &arg : args)
        command += " '" + arg + "'";
    r = RunProcess({"/usr/bin/script", "-qec", command, "/dev/null"}, {}, dir.Path());
    EXPECT_EQ(r.status, 0) << r.out;
    const size_t rows = r.out.find("Rows fetched: 20000");
    const size_t last = r.out.find("Rows fetched: 25000");
    const size_t transforming = r.out.find("Transforming...");
    EXPECT_NE(rows, std::string::npos) << r.out;
    EXPECT_NE(last, std::string::npos) << r.out;
    EXPECT_NE(transforming, std::string::npos) << r.out;
    EXPECT_LT(last, transforming);
    EXPECT_NE(r.out.find("Transport proběhl v pořádku!"), std::string::npos);
    Execute(SqliteSource(), {"DROP TABLE " + table});
}

TEST_F(BatchTest, DemoDataSourceWorksWithTheDialogsInitialValues) {
    // The shipped odbc.ini names demo.db in the current folder.
    for (const char *name : {"demo.db", "test.xml", "test.xsl"})
        WriteFileBytes(dir / name, ReadFileBytes(ExamplesFolder() + "/" + name));
    const std::map<std::string, std::string> env = {{"ODBCINI", ExamplesFolder() + "/odbc.ini"}};
    CProcessResult r =
        Batch({"--database", "--dsn", "TEST", "--sql", "SELECT * FROM TEST", "--table", "TEST",
               "--xml", "test.xml", "--xslt", "test.xsl", "--result", "test.htm"},
              env);
    EXPECT_EQ(r.status, 0) << r.err;
    // The shipped test.xml is exactly what the demo database gives.
    EXPECT_EQ(ReadFileBytes(dir / "test.xml"), ReadFileBytes(ExamplesFolder() + "/test.xml"));
    EXPECT_NE(ReadFileBytes(dir / "test.htm").find("<td>Hřeb&iacute;k 40 mm</td>"),
              std::string::npos);

    r = Batch({"--xml", "test.xml", "--xslt", "test.xsl", "--result", "file.htm"}, env);
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(ReadFileBytes(dir / "file.htm"), ReadFileBytes(dir / "test.htm"));
}

TEST(BatchOptions, ValuesAreTakenWhole) {
    const CBatchOptions options =
        ParseBatchOptions({"--database", "--sql", " SELECT --x ", "--table=T=1", "--xml", ""});
    EXPECT_EQ(options.action, CBatchOptions::Action::Transfer);
    EXPECT_TRUE(options.bFromDatabase);
    EXPECT_EQ(options.fields.at(1006), " SELECT --x ");
    EXPECT_EQ(options.fields.at(1007), "T=1");
    EXPECT_EQ(options.fields.at(1000), "");
    EXPECT_EQ(options.fields.count(1003), 0u);
}

} // namespace
