/*
 * Helpers for tests that drive dialogs and ODBC transfers. Modal windows are answered from a
 * timer, because the code that opened them is still blocked in their event loop. The ODBC setup
 * lives in one process-wide object built on first use, and the functions that return a data source
 * name reach it first, so the configuration and its tables exist before the name is used. The
 * PostgreSQL server is not started here, only described from a state file.
 */
#include "DialogTestSupport.h"

#include "TestCore.h"

#include <QAbstractButton>
#include <QApplication>
#include <QFile>
#include <QTest>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <map>
#include <string>

CModalAnswerer::CModalAnswerer(Answer answer)
    : m_answer(answer ? std::move(answer) : Answer(&CModalAnswerer::CloseWithDefault)) {
    // The poll runs only while some event loop does, which a modal window's own loop provides.
    m_timer.setInterval(10);
    QObject::connect(&m_timer, &QTimer::timeout, [this] { Poll(); });
    m_timer.start();
}

CModalAnswerer::~CModalAnswerer() = default;

void CModalAnswerer::CloseWithDefault(QWidget *pModal) {
    if (auto *pBox = qobject_cast<QMessageBox *>(pModal))
        pBox->button(QMessageBox::Ok)->click();
    else
        QTest::keyClick(pModal, Qt::Key_Escape);
}

void CModalAnswerer::Poll() {
    QWidget *pModal = QApplication::activeModalWidget();
    // Wait until the window is really up, and answer each one once.
    if (!pModal || !pModal->isVisible() ||
        std::find(m_answered.begin(), m_answered.end(), pModal) != m_answered.end())
        return;
    // A QPointer turns null when its window is destroyed, so a later window allocated at the same
    // address is not taken for one already answered.
    m_answered.emplace_back(pModal);
    CShown shown;
    shown.m_strClass = QString::fromLatin1(pModal->metaObject()->className());
    shown.m_strTitle = pModal->windowTitle();
    shown.m_modality = pModal->windowModality();
    if (auto *pBox = qobject_cast<QMessageBox *>(pModal)) {
        shown.m_strText = pBox->text();
        shown.m_strDetailedText = pBox->detailedText();
        shown.m_icon = pBox->icon();
    }
    m_seen.push_back(shown);
    // Answered from a posted event rather than from the timer's own: a timer does not fire
    // again while its event is being handled, and the answer may open further modal windows
    // that need answering in turn.
    QPointer<QWidget> pTarget(pModal);
    // The timer is the call's context object: if this answerer is destroyed first, the queued call
    // is dropped with the timer and never touches a dead `this`.
    QMetaObject::invokeMethod(
        &m_timer,
        [this, pTarget] {
            // The window may have gone between the posting and this call.
            if (pTarget)
                m_answer(pTarget);
        },
        Qt::QueuedConnection);
}

bool ShowDialog(CDialog &dlg) {
    dlg.Create();
    dlg.show();
    return QTest::qWaitForWindowActive(&dlg);
}

CWorkFolder::CWorkFolder() : m_current(m_dir.Path()) {}

// Members go in reverse order of declaration: the current directory is given up before the folder
// itself goes.
CWorkFolder::~CWorkFolder() = default;

QString CWorkFolder::Path() const {
    return QFile::decodeName(m_dir.Path().c_str());
}

QString CWorkFolder::FilePath(const QString &strName) const {
    return Path() + QLatin1Char('/') + strName;
}

void CWorkFolder::CopyExample(const QString &strName) const {
    // QFile::copy does not overwrite, so a file already here under that name stays as it is.
    QFile::copy(QStringLiteral(UBIX_SOURCE_DIR "/examples/") + strName, FilePath(strName));
}

QByteArray ReadBytes(const QString &strPath) {
    const std::string path = QFile::encodeName(strPath).toStdString();
    if (!FileExists(path))
        return QByteArray();
    const std::string bytes = ReadFileBytes(path);
    // The explicit size keeps bytes after a NUL, which a plain C string would cut off.
    return QByteArray(bytes.data(), static_cast<qsizetype>(bytes.size()));
}

void WriteBytes(const QString &strPath, const QByteArray &bytes) {
    WriteFileBytes(QFile::encodeName(strPath).toStdString(), bytes.toStdString());
}

namespace {

const char kSystemDsn[] = "UbixSqliteSystem";

CDataSource Source() {
    return {"Sqlite", kSqliteDsn, "", ""};
}

// "Šroub" and "Hřebík", written as code points so the test does not depend on how its own
// source file is read.
const QString kNames[] = {
    QStringLiteral("\u0160roub"),
    QStringLiteral("H\u0159eb\u00EDk"),
};

// The ODBC configuration of this test process: the SQLite data source as the user's and a
// second one on the same database as the system's, so the test knows every data source
// there is.
class CTestDataSource {
public:
    CTestDataSource() {
        const std::string database = m_dir / "test.db";
        m_userEntries = SqliteDataSourceEntry(database);
        // The statements below connect by data source name, so the configuration has to be in
        // place before them.
        Configure();
        std::vector<std::string> statements = {"CREATE TABLE TEST (id INTEGER, nazev TEXT)"};
        int nId = 1;
        for (const QString &strName : kNames)
            statements.push_back("INSERT INTO TEST VALUES (" + std::to_string(nId++) + ", '" +
                                 strName.toStdString() + "')");
        Execute(Source(), statements);
    }

    // Entries accumulate: the configuration is produced again from the whole text, so earlier data
    // sources stay.
    void Add(const std::string &entries) {
        m_userEntries += "\n" + entries;
        Configure();
    }

private:
    void Configure() const {
        UseOdbcConfiguration(m_dir.Path(), m_userEntries,
                             std::string(kSqliteDriverEntry) +
                                 "[PostgreSQL ANSI]\nDriver=psqlodbca.so\n",
                             SqliteDataSourceEntry(m_dir / "test.db", kSystemDsn));
    }

    CTempDir m_dir;
    std::string m_userEntries;
};

CTestDataSource &TestDataSource() {
    static CTestDataSource source;
    return source;
}

} // namespace

QString TestDataSourceName() {
    TestDataSource();
    return QString::fromLatin1(kSqliteDsn);
}

void AddUserDataSources(const std::string &entries) {
    TestDataSource().Add(entries);
}

const CPgTestServer &PgTestServer() {
    // A non-empty environment variable wins over the built-in path. Lines split at the first '=',
    // so "A=b=c" gives A the value "b=c". An unreadable file or an absent key leaves the fields
    // empty, and Up() then reports false when the user is empty.
    static const CPgTestServer server = [] {
        const char *state = std::getenv("UBIX_PG_STATE");
        std::ifstream in(state && *state ? state : UBIX_PG_STATE);
        std::map<std::string, std::string> values;
        for (std::string line; std::getline(in, line);)
            if (const size_t eq = line.find('='); eq != std::string::npos)
                values[line.substr(0, eq)] = line.substr(eq + 1);
        return CPgTestServer{values["UBIX_PG_USER"], values["UBIX_PG_PASSWORD"],
                             values["UBIX_PG_PORT"]};
    }();
    return server;
}

QString TestSystemDataSourceName() {
    TestDataSourceName();
    return QString::fromLatin1(kSystemDsn);
}

QString LargeTestTable() {
    // The static makes the table once per process. Row 18, for example, gets nazev 'Sroub M1' (18
    // % 17 = 1), cena 4.5 and a note with 4 days (18 % 7 = 4).
    static const bool bMade = [] {
        TestDataSourceName();
        Execute(Source(),
                {"CREATE TABLE BIG AS WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM "
                 "n WHERE i < " +
                 std::to_string(kLargeTestTableRows) +
                 ") SELECT i AS id, 'Sroub M' || (i % 17) AS nazev, i * 0.25 AS cena, "
                 "'Dodani do ' || (i % 7) || ' dnu & zdarma <akce>' AS poznamka FROM n"});
        return true;
    }();
    return bMade ? QStringLiteral("BIG") : QString();
}

// The cells follow the order of kNames. HTML 4 has named entities for Š and í but none for ř,
// which therefore stays a plain character.
QStringList TestDataSourceHtmlCells() {
    return {QStringLiteral("<td>&Scaron;roub</td>"), QStringLiteral("<td>H\u0159eb&iacute;k</td>")};
}
