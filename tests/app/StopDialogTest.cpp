// Storno in the dialog while a transfer waits on a database server: on a server that never
// answers the connection, a statement that sleeps, rows that come slowly, and a server that
// stopped answering in the middle. Each time the dialog is idle again within moments, says the
// transfer was cancelled, writes nothing, has the focus on OK, and the next Enter runs the
// next transfer. Run against the test PostgreSQL server.

#include "DialogTestSupport.h"

#include "app/TransferThread.h"
#include "app/TransportApp.h"
#include "app/TransportDlg.h"
#include "platform/Database.h"
#include "platform/Recordset.h"
#include "platform/String.h"
#include "res/resource.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QTest>

#include <arpa/inet.h>
#include <csignal>
#include <cstdlib>
#include <map>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

const QString kSuccess = QStringLiteral("Transport prob\u011Bhl v po\u0159\u00E1dku!");
const QString kCancelled = QStringLiteral("Transport byl zru\u0161en.");
// How long a stopped transfer may take here, on a loaded machine; bench/stop.py measures it.
constexpr qint64 kCeilingMs = 30000;

// The test server, the data sources on it, and one that accepts and never answers.
class CServers {
public:
    CServers() {
        m_user = PgTestServer().m_user;
        m_password = PgTestServer().m_password;
        m_silent = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof address;
        ::bind(m_silent, reinterpret_cast<sockaddr *>(&address), sizeof address);
        ::listen(m_silent, 16);
        ::getsockname(m_silent, reinterpret_cast<sockaddr *>(&address), &length);
        const auto server = [](const std::string &dsn, const char *driver, const std::string &port,
                               const std::string &more = {}) {
            return "[" + dsn + "]\nDriver=" + driver + "\nServername=127.0.0.1\nPort=" + port +
                   "\nDatabase=ubix\nSSLmode=disable\n" + more + "\n";
        };
        const std::string &port = PgTestServer().m_port;
        const std::string database = m_dir / "quick.db";
        UseOdbcConfiguration(
            m_dir.Path(),
            SqliteDataSourceEntry(database) + "\n" +
                server("UbixPgDialog", "PostgreSQL Unicode", port) +
                server("UbixPgSlowRows", "PostgreSQL ANSI", port, "UseDeclareFetch=1\nFetch=10\n") +
                server("UbixPgSilent", "PostgreSQL ANSI", std::to_string(ntohs(address.sin_port))),
            std::string(kSqliteDriverEntry) + "[PostgreSQL ANSI]\nDriver=psqlodbca.so\n" +
                "[PostgreSQL Unicode]\nDriver=psqlodbcw.so\n");
        Execute({"Sqlite", kSqliteDsn, "", ""},
                {"CREATE TABLE TEST (id INTEGER)", "INSERT INTO TEST VALUES (1)"});
    }
    bool Up() const { return !m_user.empty(); }
    const std::string &User() const { return m_user; }
    const std::string &Password() const { return m_password; }

    // Takes the next connection to the silent server, if one is waiting; never answers it.
    bool SilentConnectionCame() {
        pollfd listener{m_silent, POLLIN, 0};
        return ::poll(&listener, 1, 0) == 1 &&
               ::accept4(m_silent, nullptr, nullptr, SOCK_CLOEXEC) >= 0;
    }
    // The pid of the backend whose session carries `marker`, or -1.
    pid_t Backend(const std::string &marker, bool bActive) {
        CDatabase database;
        database.OpenEx("UbixPgDialog", m_user, m_password);
        CRecordset recordset(&database);
        recordset.Open(AFX_DB_USE_DEFAULT_TYPE,
                       "SELECT pid FROM pg_stat_activity WHERE application_name = '" + marker +
                           "'" + (bActive ? " AND state = 'active'" : ""));
        CString pid;
        if (!recordset.IsEOF())
            recordset.GetFieldValue(0, pid);
        return pid.empty() ? -1 : static_cast<pid_t>(std::stol(pid));
    }

private:
    CTempDir m_dir;
    std::string m_user, m_password;
    int m_silent = -1;
};

CServers &Servers() {
    static CServers servers;
    return servers;
}

std::string MarkedStatement(const char *marker, const char *rows) {
    return std::string("SELECT x, pg_sleep(") + rows +
           ") FROM (SELECT set_config('application_name', '" + marker +
           "', false)) m, generate_series(1, 1000000) x";
}

class StopDialogTest : public QObject {
    Q_OBJECT

private slots:
    void initTestCase() { QVERIFY2(Servers().Up(), "no test PostgreSQL server"); }
    void stornoWhileTheServerDoesNotAnswer_data();
    void stornoWhileTheServerDoesNotAnswer();
};

void StopDialogTest::stornoWhileTheServerDoesNotAnswer_data() {
    QTest::addColumn<QString>("dsn");
    QTest::addColumn<QString>("sql");
    // When the transfer is stopped: "connected" once the silent server has the connection,
    // "running" once the statement runs on the server, "rows" a second later, "frozen" once
    // the statement's backend process has been stopped.
    QTest::addColumn<QString>("when");
    QTest::newRow("the paused server") << "UbixPgSilent"
                                       << "SELECT 1"
                                       << "connected";
    QTest::newRow("the sleeping statement")
        << "UbixPgDialog" << QString::fromStdString(MarkedStatement("ubix_dialog_sleep", "600"))
        << "running";
    QTest::newRow("the slow fetch")
        << "UbixPgSlowRows" << QString::fromStdString(MarkedStatement("ubix_dialog_rows", "0.02"))
        << "rows";
    QTest::newRow("the server that stopped answering")
        << "UbixPgDialog" << QString::fromStdString(MarkedStatement("ubix_dialog_frozen", "0.01"))
        << "frozen";
}

void StopDialogTest::stornoWhileTheServerDoesNotAnswer() {
    QFETCH(QString, dsn);
    QFETCH(QString, sql);
    QFETCH(QString, when);
    CWorkFolder folder;
    folder.CopyExample(QStringLiteral("test.xsl"));
    WriteBytes(folder.FilePath(QStringLiteral("test.xml")), "old XML");
    WriteBytes(folder.FilePath(QStringLiteral("test.htm")), "old result");
    const QByteArray oldXml = ReadBytes(folder.FilePath(QStringLiteral("test.xml")));
    const QStringList before = QDir(folder.Path()).entryList(QDir::Files | QDir::Hidden);

    CTransportDlg dlg;
    dlg.Create();
    dlg.show();
    QVERIFY(QTest::qWaitForWindowActive(&dlg));
    QTest::mouseClick(dlg.GetDlgItem(IDC_FROM_DATABASE), Qt::LeftButton);
    dlg.SetDlgItemText(IDC_DSN, dsn);
    dlg.SetDlgItemText(IDC_USER, QString::fromStdString(Servers().User()));
    dlg.SetDlgItemText(IDC_PASSWORD, QString::fromStdString(Servers().Password()));
    dlg.SetDlgItemText(IDC_SQL, sql);
    dlg.SetDlgItemText(IDC_TABLE, QStringLiteral("R"));
    const std::string marker = sql.contains("ubix_dialog")
                                   ? sql.section(QLatin1Char('\''), 3, 3).toStdString()
                                   : std::string();

    QElapsedTimer sinceStop, sinceRunning;
    pid_t backend = -1;
    // The backend goes on on every way out of the test.
    struct CResume {
        pid_t &m_backend;
        ~CResume() {
            if (m_backend > 0)
                ::kill(m_backend, SIGCONT);
        }
    } resume{backend};
    QTimer poll;
    poll.setInterval(50);
    QObject::connect(&poll, &QTimer::timeout, [&] {
        if (sinceStop.isValid() || !dlg.IsTransferRunning())
            return;
        bool bNow = false;
        if (when == "connected")
            bNow = Servers().SilentConnectionCame();
        else
            bNow = Servers().Backend(marker, true) > 0;
        if (bNow && when == "rows") {
            // Portions of ten rows take a fifth of a second each: after the first few, the
            // rows are read while later ones are fetched.
            if (!sinceRunning.isValid())
                sinceRunning.start();
            bNow = sinceRunning.elapsed() > 1000;
        }
        if (bNow && when == "frozen") {
            backend = Servers().Backend(marker, false);
            bNow = backend > 0 && ::kill(backend, SIGSTOP) == 0;
        }
        if (!bNow)
            return;
        sinceStop.start();
        QTest::mouseClick(dlg.GetDlgItem(IDCANCEL), Qt::LeftButton);
    });
    poll.start();
    CModalAnswerer answerer;
    QTest::mouseClick(dlg.GetDlgItem(IDOK), Qt::LeftButton);
    poll.stop();
    QVERIFY(sinceStop.isValid());
    qInfo("from Storno to the idle dialog: %lld ms", sinceStop.elapsed());
    QVERIFY(sinceStop.elapsed() < kCeilingMs);
    QCOMPARE(answerer.Seen().size(), size_t(1));
    QCOMPARE(answerer.Seen()[0].m_strText, kCancelled);
    QCOMPARE(ReadBytes(folder.FilePath(QStringLiteral("test.xml"))), oldXml);
    QCOMPARE(ReadBytes(folder.FilePath(QStringLiteral("test.htm"))), QByteArray("old result"));
    QCOMPARE(QDir(folder.Path()).entryList(QDir::Files | QDir::Hidden), before);
    QCOMPARE(CTransferThread::AbandonedRuns(), when == "frozen" ? 1 : 0);

    // The focus is on OK, also after Storno: the window's next Enter runs the next transfer.
    QCOMPARE(dlg.focusWidget(), dlg.GetDlgItem(IDOK));
    dlg.activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(&dlg));
    QCOMPARE(QApplication::focusWidget(), dlg.GetDlgItem(IDOK));
    dlg.SetDlgItemText(IDC_DSN, QString::fromLatin1(kSqliteDsn));
    dlg.SetDlgItemText(IDC_SQL, QStringLiteral("SELECT * FROM TEST"));
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
    QCOMPARE(answerer.Seen().size(), size_t(2));
    QCOMPARE(answerer.Seen()[1].m_strText, kSuccess);
    QVERIFY(dlg.isVisible());

    if (backend > 0) {
        // Once its server answers again, the abandoned run ends by itself and writes nothing.
        const QByteArray xml = ReadBytes(folder.FilePath(QStringLiteral("test.xml")));
        const QByteArray result = ReadBytes(folder.FilePath(QStringLiteral("test.htm")));
        ::kill(backend, SIGCONT);
        QTRY_COMPARE_WITH_TIMEOUT(CTransferThread::AbandonedRuns(), 0, int(kCeilingMs));
        QCOMPARE(ReadBytes(folder.FilePath(QStringLiteral("test.xml"))), xml);
        QCOMPARE(ReadBytes(folder.FilePath(QStringLiteral("test.htm"))), result);
        QCOMPARE(answerer.Seen().size(), size_t(2));
    }
    // Idle, Storno ends the dialog.
    QTest::mouseClick(dlg.GetDlgItem(IDCANCEL), Qt::LeftButton);
    QVERIFY(!dlg.isVisible());
}

} // namespace

int main(int argc, char **argv) {
    CTransportApp app(argc, argv);
    SetUpLocale();
    StopDialogTest test;
    return QTest::qExec(&test, argc, argv);
}

#include "StopDialogTest.moc"
