// The memory budget: a run that needs more memory than it ends with the program's message and
// the old files whole, and the cgroup limits it is drawn from.

#include "platform/MemoryBudget.h"
#include "platform/Exceptions.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <sys/stat.h>

namespace {

// A running total by sibling recursion: each step holds the list of every sibling after its
// row while the rest of the rows recurse, so the memory grows with the square of the rows
// (5000 rows take about 130 MB).
const char kRunningTotal[] =
    "<xsl:stylesheet version=\"1.0\" xmlns:xsl=\"http://www.w3.org/1999/XSL/Transform\">"
    "<xsl:output method=\"text\"/>"
    "<xsl:template match=\"/\"><xsl:apply-templates select=\"vertano_data/polozka[1]\"/>"
    "</xsl:template>"
    "<xsl:template match=\"polozka\"><xsl:param name=\"soucet\" select=\"0\"/>"
    "<xsl:variable name=\"s\" select=\"$soucet + cena\"/>"
    "<xsl:if test=\"not(following-sibling::polozka)\"><xsl:value-of select=\"$s\"/></xsl:if>"
    "<xsl:apply-templates select=\"following-sibling::polozka[1]\">"
    "<xsl:with-param name=\"soucet\" select=\"$s\"/></xsl:apply-templates>"
    "</xsl:template></xsl:stylesheet>";

constexpr int kRows = 5000;

TEST(MemoryBudget, ARunPastItEndsWithTheMessageAndKeepsTheOldFiles) {
    CTempDir dir;
    std::string rows;
    for (int i = 0; i < kRows; ++i)
        rows += "<polozka><cena>" + std::to_string(i % 100) + "</cena></polozka>";
    WriteFileBytes(dir / "in.xml", "<vertano_data>" + rows + "</vertano_data>");
    WriteFileBytes(dir / "s.xsl", kRunningTotal);
    // The sum of 0 to 99, fifty times.
    const std::string total = std::to_string(99 * 100 / 2 * (kRows / 100));

    const auto run = [&](bool bDatabase, const std::string &limit) {
        std::vector<std::string> args = {
            "/usr/bin/timeout", "120", BatchProgram(), "--xslt", "s.xsl", "--result", "out.txt"};
        if (bDatabase)
            args.insert(args.end(),
                        {"--database", "--dsn", SqliteSource().m_dsn, "--sql",
                         "SELECT cena FROM (WITH RECURSIVE c(x) AS (SELECT 0 UNION ALL SELECT x + "
                         "1 FROM c WHERE x < " +
                             std::to_string(kRows - 1) + ") SELECT x % 100 AS cena FROM c)",
                         "--table", "polozka", "--xml", "out.xml"});
        else
            args.insert(args.end(), {"--xml", "in.xml"});
        return RunProcess(args, {{"UBIX_MEMORY_LIMIT", limit}}, dir.Path());
    };

    for (const bool bDatabase : {false, true}) {
        SCOPED_TRACE(bDatabase ? "from the database" : "from a file");
        WriteFileBytes(dir / "out.xml", "old xml");
        WriteFileBytes(dir / "out.txt", "old result");
        const auto before = Snapshot(dir.Path());

        // Not a number of MiB: said before anything is read.
        CProcessResult r = run(bDatabase, "64M");
        EXPECT_EQ(r.m_status, 64);
        EXPECT_EQ(r.m_err, "ubix-batch: prom\xC4\x9Bnn\xC3\xA1 UBIX_MEMORY_LIMIT pot\xC5\x99"
                           "ebuje "
                           "po\xC4\x8D"
                           "et MiB (0 je bez limitu), ne '64M'\n"
                           "N\xC3\xA1pov\xC4\x9B"
                           "da: ubix-batch --help\n");
        EXPECT_EQ(Snapshot(dir.Path()), before);

#if defined(UBIX_HEAP_BUDGET)
        r = run(bDatabase, "64");
        EXPECT_EQ(r.m_status, 2);
        EXPECT_EQ(r.m_err, std::string(CMemoryException::kText) + "\n");
        EXPECT_EQ(Snapshot(dir.Path()), before);

        // With room for it, the same run succeeds.
        r = run(bDatabase, "1024");
        EXPECT_EQ(r.m_status, 0) << r.m_err;
        EXPECT_EQ(ReadFileBytes(dir / "out.txt"), total);
#else
        GTEST_SKIP() << "without mimalloc (the sanitizers' allocators replace it) the heap has "
                        "no budget";
#endif
    }
}

// Limit files in a folder laid out as /sys/fs/cgroup.
class CCgroupTree {
public:
    void Limit(const std::string &file, const std::string &text) {
        for (size_t slash = file.find('/', 1); slash != std::string::npos;
             slash = file.find('/', slash + 1))
            ::mkdir((m_dir.Path() + file.substr(0, slash)).c_str(), 0755);
        WriteFileBytes(m_dir.Path() + file, text);
    }
    const std::string &Root() const { return m_dir.Path(); }

private:
    CTempDir m_dir;
};

TEST(MemoryBudget, TheLeastLimitOfTheProgramsCgroupsAndThoseAboveThem) {
    constexpr uint64_t kNone = UINT64_MAX;
    const struct {
        const char *m_name;
        std::vector<std::pair<std::string, std::string>> m_files;
        const char *m_procCgroup;
        uint64_t m_limit;
    } cases[] = {
        {"UnifiedOwnGroup",
         {{"/user.slice/job.scope/memory.max", "1073741824\n"}},
         "0::/user.slice/job.scope\n",
         1073741824},
        {"UnifiedGroupAbove",
         {{"/user.slice/memory.max", "536870912\n"}, {"/user.slice/job.scope/memory.max", "max\n"}},
         "0::/user.slice/job.scope\n",
         536870912},
        {"UnifiedNoLimit", {{"/user.slice/memory.max", "max\n"}}, "0::/user.slice\n", kNone},
        // In a cgroup namespace the group is the mount's root.
        {"UnifiedNamespace", {{"/memory.max", "268435456\n"}}, "0::/\n", 268435456},
        {"UnifiedBesideVersion1",
         {{"/unified/a/memory.max", "134217728\n"}},
         "1:name=systemd:/a\n0::/a\n",
         134217728},
        {"Version1",
         {{"/memory/memory.limit_in_bytes", "9223372036854771712\n"},
          {"/memory/a/b/memory.limit_in_bytes", "2147483648\n"}},
         "5:cpu,cpuacct:/a/b\n4:memory:/a/b\n",
         2147483648},
        {"Version1OtherControllerOnly",
         {{"/cpu/a/memory.limit_in_bytes", "1024\n"}},
         "5:cpu:/a\n",
         kNone},
        {"NoFiles", {}, "0::/gone\n", kNone},
        {"Unreadable", {{"/a/memory.max", "many\n"}}, "0::/a\n", kNone},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.m_name);
        CCgroupTree tree;
        for (const auto &[file, text] : c.m_files)
            tree.Limit(file, text);
        EXPECT_EQ(CgroupMemoryLimit(c.m_procCgroup, tree.Root()), c.m_limit);
    }
}

} // namespace
