// Long transfers: the dialog stays alive while one runs, shows how far it is, and Storno, Esc
// or the close button stop it without writing; the core stops at each of its checks. Run for
// real on a 100 000-row table of the SQLite ODBC driver, and on rows of the test PostgreSQL
// server that the test holds back until it lets them go.

#include "DialogTestSupport.h"

#include "RecordingUserInterface.h"
#include "app/TransportApp.h"
#include "app/TransportDlg.h"
#include "platform/Database.h"
#include "platform/Recordset.h"
#include "platform/RunContext.h"
#include "platform/String.h"
#include "res/resource.h"
#include "transfer/TransferCommand.h"

#include <QCheckBox>
#include <QDir>
#include <QElapsedTimer>
#include <QLabel>
#include <QTest>

#include <algorithm>
#include <chrono>
#include <functional>
#include <map>
#include <thread>

namespace {

const QString kSuccess = QStringLiteral("Transport prob\u011Bhl v po\u0159\u00E1dku!");
const QString kCancelled = QStringLiteral("Transport byl zru\u0161en.");
const QString kRowsRead = QStringLiteral("Na\u010Dteno \u0159\u00E1dk\u016F: ");
const QString kTransforming = QStringLiteral("Prob\u00EDh\u00E1 transformace XSLT...");

// 100 000 rows of (id, nazev, drzeni) from the test PostgreSQL server, read through a cursor in
// portions of 100, of which the row kHeldAt comes only once Release() is called: it waits for
// an advisory lock that this object holds on a connection of its own. A run over them shows
// its rows coming and is still running whatever the machine's speed, until the test says.
class CHeldRows {
public:
    static constexpr int kHeldAt = 50000;
    static constexpr const char *kDsn = "UbixPgHeldRows";

    CHeldRows() {
        const CPgTestServer &server = PgTestServer();
        if (!server.Up())
            return;
        static const bool bAdded = [&server] {
            AddUserDataSources(
                std::string("[") + kDsn + "]\nDriver=PostgreSQL ANSI\nServername=127.0.0.1\nPort=" +
                server.m_port + "\nDatabase=ubix\nSSLmode=disable\nUseDeclareFetch=1\nFetch=100\n");
            return true;
        }();
        (void)bAdded;
        m_lock.OpenEx(kDsn, server.m_user, server.m_password);
        CRecordset recordset(&m_lock);
        recordset.Open(AFX_DB_USE_DEFAULT_TYPE, "SELECT pg_advisory_lock(" + kLock + ")");
    }
    ~CHeldRows() { Release(); }
    CHeldRows(const CHeldRows &) = delete;
    CHeldRows &operator=(const CHeldRows &) = delete;

    bool Held() const { return m_lock.IsOpen(); }
    // The lock ends with its session.
    void Release() { m_lock.Close(); }

    // Sets the dialog for a database transfer of the rows into test.xml and test.htm.
    static void SetUp(CTransportDlg &dlg) {
        QTest::mouseClick(dlg.GetDlgItem(IDC_FROM_DATABASE), Qt::LeftButton);
        dlg.SetDlgItemText(IDC_DSN, QString::fromLatin1(kDsn));
        dlg.SetDlgItemText(IDC_USER, QString::fromStdString(PgTestServer().m_user));
        dlg.SetDlgItemText(IDC_PASSWORD, QString::fromStdString(PgTestServer().m_password));
        dlg.SetDlgItemText(IDC_SQL,
                           QString::fromStdString(
                               "SELECT g AS id, 'Sroub M' || (g % 17) AS nazev, CASE WHEN g = " +
                               std::to_string(kHeldAt) + " THEN pg_advisory_lock_shared(" + kLock +
                               ")::text END AS drzeni FROM generate_series(1, " +
                               std::to_string(kLargeTestTableRows) + ") g"));
        dlg.SetDlgItemText(IDC_TABLE, QStringLiteral("radek"));
    }

private:
    static inline const std::string kLock = "4242";
    CDatabase m_lock;
};

// Looks at the dialog every few milliseconds while a transfer runs, from the dialog's own
// event loop: that it gets there at all shows that the dialog handles events meanwhile.
class CRunWatcher {
public:
    using Step = std::function<void(const QString &strProgress)>;

    CRunWatcher(CTransportDlg &dlg, Step step = {}) : m_dlg(dlg), m_step(std::move(step)) {
        m_timer.setInterval(5);
        QObject::connect(&m_timer, &QTimer::timeout, [this] { Look(); });
        m_timer.start();
    }

    int Looks() const { return m_nLooks; }
    bool OkEnabledSeen() const { return m_bOkEnabledSeen; }
    // Every text the progress line showed, in order, each once.
    const QStringList &Texts() const { return m_texts; }

private:
    void Look() {
        if (!m_dlg.IsTransferRunning())
            return;
        ++m_nLooks;
        m_bOkEnabledSeen |= m_dlg.GetDlgItem(IDOK)->isEnabled();
        const QString strText = m_dlg.GetDlgItemText(IDC_PROGRESS);
        if (m_texts.isEmpty() || m_texts.last() != strText)
            m_texts << strText;
        if (m_step)
            m_step(strText);
    }

    CTransportDlg &m_dlg;
    Step m_step;
    QTimer m_timer;
    int m_nLooks = 0;
    bool m_bOkEnabledSeen = false;
    QStringList m_texts;
};

// The files of a folder with their bytes.
std::map<QString, QByteArray> FolderContents(const QString &strPath) {
    std::map<QString, QByteArray> contents;
    for (const QString &strName : QDir(strPath).entryList(QDir::Files))
        contents[strName] = ReadBytes(strPath + "/" + strName);
    return contents;
}

// The transfer's user interface of the core tests: records what is shown and asks the run to
// stop once it reaches a chosen point, at once or from another thread a while later.
class CCancellingUserInterface : public CRecordingUserInterface {
public:
    enum class EFrom { FirstRows, Transformation, Message };
    CCancellingUserInterface(EFrom from, int nAfterMs) : m_from(from), m_nAfterMs(nAfterMs) {}
    ~CCancellingUserInterface() override {
        if (m_later.joinable())
            m_later.join();
    }

    void RowsFetched(unsigned long long) override { Reached(EFrom::FirstRows); }
    void TransformationStarted() override { Reached(EFrom::Transformation); }
    void TransformationFinished() override { m_bTransformationFinished = true; }
    void TransformationMessage(const std::string &) override { Reached(EFrom::Message); }

    CRunContext *m_pContext = nullptr;
    bool m_bTransformationFinished = false;

private:
    void Reached(EFrom from) {
        if (from != m_from || m_bReached)
            return;
        m_bReached = true;
        if (m_nAfterMs == 0) {
            m_pContext->Stop().RequestCancel();
            return;
        }
        m_later = std::thread([this] {
            std::this_thread::sleep_for(std::chrono::milliseconds(m_nAfterMs));
            m_pContext->Stop().RequestCancel();
        });
    }

    EFrom m_from;
    int m_nAfterMs;
    bool m_bReached = false;
    std::thread m_later;
};

// The request of the dialog's fields `texts`, as OK reads them.
CTransferRequest RequestOf(const std::map<int, CString> &texts, bool bFromDatabase) {
    return ReadTransferRequest(
        [&texts](int nId) {
            const auto found = texts.find(nId);
            return found == texts.end() ? CString() : found->second;
        },
        bFromDatabase);
}

} // namespace

class TransferRunTest : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanup();

    void dialogStaysAliveDuringALongTransfer();
    void stoppingARunningTransfer_data();
    void stoppingARunningTransfer();
    void coreStopsAtEachCheck_data();
    void coreStopsAtEachCheck();
};

void TransferRunTest::initTestCase() {
    QVERIFY(CTransportApp::Instance());
    QCOMPARE(LargeTestTable(), QStringLiteral("BIG"));
}

void TransferRunTest::cleanup() {
    QCOMPARE(QApplication::overrideCursor(), nullptr);
    for (QWidget *pWnd : QApplication::topLevelWidgets())
        QVERIFY2(!pWnd->isVisible(), pWnd->metaObject()->className());
}

void TransferRunTest::dialogStaysAliveDuringALongTransfer() {
    CWorkFolder folder;
    folder.CopyExample(QStringLiteral("test.xsl"));
    CTransportDlg dlg;
    QVERIFY(ShowDialog(dlg));
    CHeldRows held;
    QVERIFY2(held.Held(), "no test PostgreSQL server");
    CHeldRows::SetUp(dlg);
    bool bEnterPressed = false;
    CRunWatcher watcher(dlg, [&](const QString &strProgress) {
        // Enter during a run, where the click left the focus and in a field, neither starts
        // a second transfer nor stops this one.
        if (!bEnterPressed) {
            bEnterPressed = true;
            QWidget *pFocus = QApplication::focusWidget();
            QTest::keyClick(pFocus ? pFocus : &dlg, Qt::Key_Return);
            QTest::keyClick(dlg.GetDlgItem(IDC_SQL), Qt::Key_Return);
        }
        // The rest of the rows once the dialog has shown some.
        if (held.Held() && strProgress.startsWith(kRowsRead))
            held.Release();
    });
    CModalAnswerer answerer;
    QTest::mouseClick(dlg.GetDlgItem(IDOK), Qt::LeftButton);

    // OK returns when the run and its one box are over.
    QCOMPARE(answerer.Seen().size(), size_t(1));
    QCOMPARE(answerer.Seen()[0].m_strText, kSuccess);
    QVERIFY(bEnterPressed);
    QVERIFY2(watcher.Looks() > 2, qPrintable(QString::number(watcher.Looks())));
    QVERIFY(!watcher.OkEnabledSeen());
    qInfo("progress shown: %s", qPrintable(watcher.Texts().join(QStringLiteral(" | "))));

    // The line changed while the run went on: rows read so far, growing, and the later steps
    // in their order (how many of them it caught depends on the machine's speed).
    const QStringList &texts = watcher.Texts();
    const QStringList steps{QStringLiteral("Prob\u00EDh\u00E1 transport..."), kRowsRead,
                            kTransforming, QStringLiteral("Zapisuje se v\u00FDsledek...")};
    QVERIFY2(texts.size() >= 2, qPrintable(texts.join('|')));
    QList<int> rows;
    int nStep = 0;
    for (const QString &strText : texts) {
        const auto step = std::find_if(steps.begin(), steps.end(),
                                       [&](const QString &s) { return strText.startsWith(s); });
        QVERIFY2(step != steps.end(), qPrintable(strText));
        QVERIFY2(step - steps.begin() >= nStep, qPrintable(texts.join('|')));
        nStep = int(step - steps.begin());
        if (*step == kRowsRead)
            rows << strText.mid(kRowsRead.size()).toInt();
    }
    QVERIFY2(!rows.isEmpty(), qPrintable(texts.join('|')));
    for (int i = 1; i < rows.size(); ++i)
        QVERIFY(rows[i] > rows[i - 1]);
    QVERIFY(rows.first() > 0 && rows.last() <= kLargeTestTableRows);

    // Idle again: OK back, the line empty, every row written.
    QVERIFY(dlg.GetDlgItem(IDOK)->isEnabled());
    QCOMPARE(dlg.GetDlgItemText(IDC_PROGRESS), QString());
    QVERIFY(!held.Held());
    QVERIFY(
        ReadBytes(folder.FilePath(QStringLiteral("test.xml"))).contains("<radek><id>100000</id>"));
    QVERIFY(ReadBytes(folder.FilePath(QStringLiteral("test.htm"))).contains("<td>100000</td>"));
    dlg.close();
    QVERIFY(!dlg.isVisible());
}

void TransferRunTest::stoppingARunningTransfer_data() {
    QTest::addColumn<QString>("how");
    QTest::newRow("Storno") << "Storno";
    QTest::newRow("Esc in a field") << "Esc";
    QTest::newRow("close button") << "close";
}

void TransferRunTest::stoppingARunningTransfer() {
    QFETCH(QString, how);
    CWorkFolder folder;
    folder.CopyExample(QStringLiteral("test.xsl"));
    WriteBytes(folder.FilePath(QStringLiteral("test.xml")), "old XML");
    WriteBytes(folder.FilePath(QStringLiteral("test.htm")), "old result");
    const std::map<QString, QByteArray> before = FolderContents(folder.Path());
    CTransportDlg dlg;
    QVERIFY(ShowDialog(dlg));
    // The rows stop coming before the last: the run is still there to be stopped.
    CHeldRows held;
    QVERIFY2(held.Held(), "no test PostgreSQL server");
    CHeldRows::SetUp(dlg);

    QElapsedTimer sinceCancel;
    CRunWatcher watcher(dlg, [&](const QString &strProgress) {
        if (sinceCancel.isValid() || !strProgress.startsWith(kRowsRead))
            return;
        sinceCancel.start();
        if (how == "Storno")
            QTest::mouseClick(dlg.GetDlgItem(IDCANCEL), Qt::LeftButton);
        else if (how == "Esc")
            QTest::keyClick(dlg.GetDlgItem(IDC_XML_FILE), Qt::Key_Escape);
        else
            dlg.close(); // what the window manager does for the close button and Alt+F4
    });
    CModalAnswerer answerer;
    QTest::mouseClick(dlg.GetDlgItem(IDOK), Qt::LeftButton);
    QVERIFY(sinceCancel.isValid());
    qInfo("from the cancel to the end of the run: %lld ms", sinceCancel.elapsed());

    // Stopped, said so, and nothing written; the dialog is still there.
    QCOMPARE(answerer.Seen().size(), size_t(1));
    QCOMPARE(answerer.Seen()[0].m_strText, kCancelled);
    QCOMPARE(answerer.Seen()[0].m_icon, QMessageBox::Warning);
    QVERIFY(dlg.isVisible());
    QVERIFY(FolderContents(folder.Path()) == before);

    // The next OK is a whole transfer again, on a fresh connection.
    held.Release();
    dlg.SetDlgItemText(IDC_DSN, TestDataSourceName());
    dlg.SetDlgItemText(IDC_USER, QString());
    dlg.SetDlgItemText(IDC_PASSWORD, QString());
    dlg.SetDlgItemText(IDC_SQL, QStringLiteral("SELECT * FROM BIG WHERE id <= 3"));
    QTest::mouseClick(dlg.GetDlgItem(IDOK), Qt::LeftButton);
    QCOMPARE(answerer.Seen().size(), size_t(2));
    QCOMPARE(answerer.Seen()[1].m_strText, kSuccess);
    const QByteArray xml = ReadBytes(folder.FilePath(QStringLiteral("test.xml")));
    QVERIFY2(xml.contains("<radek><id>3</id>") && !xml.contains("<id>4</id>"), xml.constData());

    // Idle, Storno ends the dialog.
    QTest::mouseClick(dlg.GetDlgItem(IDCANCEL), Qt::LeftButton);
    QVERIFY(!dlg.isVisible());
}

void TransferRunTest::coreStopsAtEachCheck_data() {
    using From = CCancellingUserInterface::EFrom;
    QTest::addColumn<bool>("fromDatabase");
    QTest::addColumn<int>("from");
    QTest::addColumn<int>("afterMs");
    // The stylesheet: "silent" writes nothing, so that only the transformation's own work can
    // stop it, and goes on until it is stopped (it compares every row with every other);
    // "rows" writes the rows and says so with an xsl:message halfway through them.
    QTest::addColumn<QString>("stylesheet");
    QTest::newRow("between rows") << true << int(From::FirstRows) << 0 << "test.xsl";
    QTest::newRow("as the transformation starts")
        << true << int(From::Transformation) << 0 << "silent.xsl";
    QTest::newRow("file mode, while the document is read")
        << false << int(From::Transformation) << 20 << "silent.xsl";
    QTest::newRow("while the result is made") << true << int(From::Message) << 0 << "rows.xsl";
    QTest::newRow("file mode, while the result is made")
        << false << int(From::Message) << 0 << "rows.xsl";
}

// Each check of the core, reached for real: the run stops there, tells the user that it was
// cancelled, closes the connection and leaves the result file as it was.
void TransferRunTest::coreStopsAtEachCheck() {
    QFETCH(bool, fromDatabase);
    QFETCH(int, from);
    QFETCH(int, afterMs);
    QFETCH(QString, stylesheet);
    CWorkFolder folder;
    folder.CopyExample(QStringLiteral("test.xsl"));
    WriteBytes(folder.FilePath(QStringLiteral("silent.xsl")),
               "<xsl:stylesheet version=\"1.0\" "
               "xmlns:xsl=\"http://www.w3.org/1999/XSL/Transform\">"
               "<xsl:output method=\"text\"/><xsl:template match=\"/\">"
               "<xsl:for-each select=\"vertano_data/*\"><xsl:variable name=\"id\" select=\"id\"/>"
               "<xsl:if test=\"count(../*[id = $id]) = 0\">!</xsl:if></xsl:for-each>"
               "</xsl:template></xsl:stylesheet>");
    WriteBytes(folder.FilePath(QStringLiteral("rows.xsl")),
               "<xsl:stylesheet version=\"1.0\" "
               "xmlns:xsl=\"http://www.w3.org/1999/XSL/Transform\">"
               "<xsl:template match=\"/\"><table><xsl:for-each select=\"vertano_data/*\">"
               "<tr><td><xsl:value-of select=\"id\"/></td></tr>"
               "<xsl:if test=\"position() = 50000\"><xsl:message>50000</xsl:message></xsl:if>"
               "</xsl:for-each></table></xsl:template></xsl:stylesheet>");
    std::map<int, CString> texts = {
        {IDC_XML_FILE, "test.xml"},     {IDC_XSLT_FILE, "test.xsl"},
        {IDC_RESULT_FILE, "test.htm"},  {IDC_DSN, TestDataSourceName().toStdString()},
        {IDC_SQL, "SELECT * FROM BIG"}, {IDC_TABLE, "radek"}};
    QByteArray oldXml = "old XML";
    if (!fromDatabase) {
        // A large document for the file mode: the table's rows, saved once by a transfer.
        CTransferRequest saving = RequestOf(texts, true);
        CRecordingUserInterface ui;
        CRunContext context(ui);
        CDatabase database;
        QCOMPARE(RunTransferCommand(saving, database, context).m_outcome,
                 ETransferOutcome::Succeeded);
        oldXml = ReadBytes(folder.FilePath(QStringLiteral("test.xml")));
    }
    WriteBytes(folder.FilePath(QStringLiteral("test.xml")), oldXml);
    texts[IDC_XSLT_FILE] = stylesheet.toStdString();
    WriteBytes(folder.FilePath(QStringLiteral("test.htm")), "old result");

    CCancellingUserInterface ui(CCancellingUserInterface::EFrom(from), afterMs);
    CRunContext context(ui);
    ui.m_pContext = &context;
    CDatabase database;
    CTransferRequest request = RequestOf(texts, fromDatabase);
    const CTransferResult result = RunTransferCommand(request, database, context);
    QCOMPARE(result.m_outcome, ETransferOutcome::Stopped);
    QVERIFY(!ui.m_bTransformationFinished);
    QVERIFY(ui.m_shown.empty());
    QCOMPARE(QString::fromStdString(result.m_strText), kCancelled);
    QCOMPARE(ui.m_waitDepth, 0);
    QVERIFY(!database.IsOpen());
    QCOMPARE(ReadBytes(folder.FilePath(QStringLiteral("test.htm"))), QByteArray("old result"));
    const QByteArray xml = ReadBytes(folder.FilePath(QStringLiteral("test.xml")));
    // Nothing is written: the XML file keeps its old content as well.
    QCOMPARE(xml, oldXml);
}

int main(int argc, char **argv) {
    CTransportApp app(argc, argv);
    SetUpLocale();
    TransferRunTest test;
    return QTest::qExec(&test, argc, argv);
}

#include "TransferRunTest.moc"
