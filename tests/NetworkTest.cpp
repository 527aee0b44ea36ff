// Documents, modules and document types that a run fetches from the network, through
// ubix-batch and a real server on the loopback address that takes every connection and never
// answers: the run waits no longer than its time limit, a stop ends it during the wait, and
// with --no-net nothing is fetched at all.

#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <functional>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace {

using namespace std::chrono_literals;

// Takes connections on a free port of 127.0.0.1 and holds them without a word; every
// connection it takes adds a line to its log.
const char kSilentServer[] = R"(
import os, socket, sys
server = socket.socket()
server.bind(('127.0.0.1', 0))
server.listen(16)
with open(sys.argv[1] + '.new', 'w') as port:
    port.write(str(server.getsockname()[1]))
os.rename(sys.argv[1] + '.new', sys.argv[1])
held = []
while True:
    connection, _ = server.accept()
    held.append(connection)
    with open(sys.argv[2], 'a') as log:
        log.write('connection\n')
)";

class CSilentServer {
public:
    CSilentServer() {
        WriteFileBytes(m_dir / "server.py", kSilentServer);
        WriteFileBytes(m_dir / "log", "");
        m_pid =
            StartProcess({"/usr/bin/python3", m_dir / "server.py", m_dir / "port", m_dir / "log"},
                         m_dir.Path(), m_dir / "errors");
        if (m_pid < 0 || !WaitFor([this] { return FileExists(m_dir / "port"); }, 30))
            throw std::runtime_error("the silent server did not start: " +
                                     ReadFileBytes(m_dir / "errors"));
        m_strPort = ReadFileBytes(m_dir / "port");
    }
    ~CSilentServer() {
        ::kill(m_pid, SIGKILL);
        ::waitpid(m_pid, nullptr, 0);
    }
    CSilentServer(const CSilentServer &) = delete;
    CSilentServer &operator=(const CSilentServer &) = delete;

    std::string Address(const std::string &name) const {
        return "http://127.0.0.1:" + m_strPort + "/" + name;
    }
    size_t Connections() const {
        const std::string log = ReadFileBytes(m_dir / "log");
        return static_cast<size_t>(std::count(log.begin(), log.end(), '\n'));
    }

private:
    CTempDir m_dir;
    pid_t m_pid = -1;
    std::string m_strPort;
};

std::string Sheet(const std::string &top, const std::string &body = "ok") {
    return "<xsl:stylesheet version=\"1.0\" xmlns:xsl=\"http://www.w3.org/1999/XSL/Transform\">" +
           top + "<xsl:output method=\"text\"/><xsl:template match=\"/\">" + body +
           "</xsl:template></xsl:stylesheet>";
}

const char kPlainXml[] = "<vertano_data><T><a>1</a></T></vertano_data>";

// A reference to `address` in each place a run reads one: the document type of the XML
// file, an include or import of the stylesheet, a document() of it.
struct CReference {
    const char *m_name;
    std::function<std::string(const std::string &)> m_xml;
    std::function<std::string(const std::string &)> m_xslt;
};

const CReference kReferences[] = {
    {"DocumentType",
     [](const std::string &address) {
         return "<!DOCTYPE vertano_data SYSTEM \"" + address + "\">" + kPlainXml;
     },
     [](const std::string &) { return Sheet(""); }},
    {"Include", [](const std::string &) { return std::string(kPlainXml); },
     [](const std::string &address) { return Sheet("<xsl:include href=\"" + address + "\"/>"); }},
    {"Import", [](const std::string &) { return std::string(kPlainXml); },
     [](const std::string &address) { return Sheet("<xsl:import href=\"" + address + "\"/>"); }},
    {"Document", [](const std::string &) { return std::string(kPlainXml); },
     [](const std::string &address) {
         return Sheet("", "<xsl:value-of select=\"count(document('" + address + "'))\"/>");
     }},
};

class NetworkTest : public ::testing::Test {
protected:
    // The run's files, with old outputs that must stay whole.
    void Write(const CReference &reference, const std::string &address) {
        WriteFileBytes(m_dir / "in.xml", reference.m_xml(address));
        WriteFileBytes(m_dir / "s.xsl", reference.m_xslt(address));
        WriteFileBytes(m_dir / "out.xml", "old xml");
        WriteFileBytes(m_dir / "out.txt", "old result");
    }
    CProcessResult Batch(std::vector<std::string> args) {
        args.insert(args.begin(), {"/usr/bin/timeout", "60", BatchProgram()});
        return RunProcess(args, {}, m_dir.Path());
    }

    CSilentServer m_server;
    CTempDir m_dir;
};

TEST_F(NetworkTest, AServerThatNeverAnswersHoldsTheRunNoLongerThanItsLimit) {
    for (const CReference &reference : kReferences) {
        for (const bool bDatabase : {false, true}) {
            // A database run's document has no document type.
            if (bDatabase && std::string(reference.m_name) == "DocumentType")
                continue;
            SCOPED_TRACE(std::string(reference.m_name) + (bDatabase ? " from the database" : ""));
            const std::string address = m_server.Address("a.xml");
            Write(reference, address);
            const auto before = Snapshot(m_dir.Path());
            const size_t nConnections = m_server.Connections();
            std::vector<std::string> args = {"--connect-timeout", "1",      "--xslt", "s.xsl",
                                             "--result",          "out.txt"};
            if (bDatabase)
                args.insert(args.end(), {"--database", "--dsn", SqliteSource().m_dsn, "--sql",
                                         "SELECT 1 AS a", "--table", "T", "--xml", "out.xml"});
            else
                args.insert(args.end(), {"--xml", "in.xml"});
            const CProcessResult r = Batch(args);
            EXPECT_EQ(r.m_status, 2);
            EXPECT_EQ(r.m_err, "\xC4\x8Cten\xC3\xAD adresy " + address +
                                   " p\xC5\x99"
                                   "ekro\xC4\x8Dilo \xC4\x8D"
                                   "asov\xC3\xBD limit 1 s !!!\n");
            EXPECT_EQ(Snapshot(m_dir.Path()), before);
            EXPECT_GT(m_server.Connections(), nConnections);
        }
    }
}

TEST_F(NetworkTest, AStopEndsTheWaitForAServer) {
    Write(kReferences[3], m_server.Address("a.xml"));
    const auto before = Snapshot(m_dir.Path());
    CTempDir errors;
    // No time limit: only the stop ends the wait.
    const pid_t pid = StartBatch(
        {"--connect-timeout", "0", "--xml", "in.xml", "--xslt", "s.xsl", "--result", "out.txt"},
        m_dir.Path(), errors / "err");
    ASSERT_GT(pid, 0);
    ASSERT_TRUE(WaitFor([&] { return m_server.Connections() > 0; }, 30));
    // SIGTERM: a SIGINT that the test's own starter ignores stays ignored for the program.
    ::kill(pid, SIGTERM);
    EXPECT_EQ(WaitForBatch(pid, 30), 143);
    EXPECT_EQ(ReadFileBytes(errors / "err"), "Transport byl zru\xC5\xA1"
                                             "en.\n");
    EXPECT_EQ(Snapshot(m_dir.Path()), before);
}

TEST_F(NetworkTest, NoNetRefusesEveryAddressButALocalFileBeforeItIsFetched) {
    struct CCase {
        std::string m_name;
        const CReference *m_pReference;
        std::string m_address;
    };
    std::vector<CCase> cases;
    for (const CReference &reference : kReferences)
        cases.push_back({reference.m_name, &reference, m_server.Address("a.xml")});
    cases.push_back({"Ftp", &kReferences[1], "ftp://127.0.0.1/a.xml"});
    cases.push_back({"FileOnAnotherHost", &kReferences[1], "file://files.example.org/a.xml"});
    for (const CCase &c : cases) {
        SCOPED_TRACE(c.m_name);
        const std::string &address = c.m_address;
        const CReference &reference = *c.m_pReference;
        Write(reference, address);
        const auto before = Snapshot(m_dir.Path());
        const CProcessResult r =
            Batch({"--no-net", "--xml", "in.xml", "--xslt", "s.xsl", "--result", "out.txt"});
        EXPECT_EQ(r.m_status, 1);
        EXPECT_EQ(r.m_err, "Nepovedlo se transformovat XML !!!\nChyba : [p\xC5\x99"
                           "ep\xC3\xADna\xC4\x8D "
                           "--no-net zakazuje \xC4\x8Dten\xC3\xAD ze s\xC3\xAD"
                           "t\xC4\x9B: " +
                               address + "]\n");
        EXPECT_EQ(Snapshot(m_dir.Path()), before);
    }
    EXPECT_EQ(m_server.Connections(), 0u);

    // Local files are read as always, by a path or a file URI.
    WriteFileBytes(m_dir / "i.xsl", "<xsl:stylesheet version=\"1.0\" "
                                    "xmlns:xsl=\"http://www.w3.org/1999/XSL/Transform\"/>");
    WriteFileBytes(m_dir / "d.xml", "<d/>");
    WriteFileBytes(m_dir / "s.xsl", Sheet("<xsl:include href=\"i.xsl\"/>",
                                          "<xsl:value-of select=\"count(document('d.xml'))\"/>"));
    WriteFileBytes(m_dir / "in.xml", kPlainXml);
    const CProcessResult r =
        Batch({"--no-net", "--quiet", "--xml", "in.xml", "--xslt", "s.xsl", "--result", "out.txt"});
    EXPECT_EQ(r.m_status, 0) << r.m_err;
    EXPECT_EQ(ReadFileBytes(m_dir / "out.txt"), "1");
}

} // namespace
