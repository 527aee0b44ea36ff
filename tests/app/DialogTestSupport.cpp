#include "DialogTestSupport.h"

#include "platform/Database.h"
#include "platform/OdbcHandle.h"

#include <QAbstractButton>
#include <QApplication>
#include <QDir>
#include <QFile>
#include <QTest>

#include <algorithm>
#include <cstdlib>

CModalAnswerer::CModalAnswerer(Answer answer)
    : m_answer(answer ? std::move(answer) : Answer(&CModalAnswerer::CloseWithDefault)) {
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
    m_answered.emplace_back(pModal);
    Shown shown;
    shown.strClass = QString::fromLatin1(pModal->metaObject()->className());
    shown.strTitle = pModal->windowTitle();
    shown.modality = pModal->windowModality();
    if (auto *pBox = qobject_cast<QMessageBox *>(pModal)) {
        shown.strText = pBox->text();
        shown.strDetailedText = pBox->detailedText();
        shown.icon = pBox->icon();
    }
    m_seen.push_back(shown);
    // Answered from a posted event rather than from the timer's own: a timer does not fire
    // again while its event is being handled, and the answer may open further modal windows
    // that need answering in turn.
    QPointer<QWidget> pTarget(pModal);
    QMetaObject::invokeMethod(
        &m_timer,
        [this, pTarget] {
            if (pTarget)
                m_answer(pTarget);
        },
        Qt::QueuedConnection);
}

CWorkFolder::CWorkFolder() : m_strPrevious(QDir::currentPath()) {
    QDir::setCurrent(m_dir.path());
}

CWorkFolder::~CWorkFolder() {
    QDir::setCurrent(m_strPrevious);
}

void CWorkFolder::CopyExample(const QString &strName) const {
    QFile::copy(QStringLiteral(UBIX_SOURCE_DIR "/examples/") + strName, FilePath(strName));
}

QByteArray ReadBytes(const QString &strPath) {
    QFile file(strPath);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

void WriteBytes(const QString &strPath, const QByteArray &bytes) {
    QFile file(strPath);
    if (file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        file.write(bytes);
}

namespace {

// Runs statements and commits them: the connection rolls back whatever it did not commit.
void ExecuteCommitted(CDatabase &database, const std::vector<QByteArray> &statements) {
    for (const QByteArray &sql : statements) {
        COdbcHandle stmt(SQL_HANDLE_STMT, database.GetConnectionHandle());
        CheckOdbc(SQLExecDirect(stmt.Get(),
                                reinterpret_cast<SQLCHAR *>(const_cast<char *>(sql.data())),
                                static_cast<SQLINTEGER>(sql.size())),
                  SQL_HANDLE_STMT, stmt.Get(), "SQLExecDirect");
    }
    CheckOdbc(SQLEndTran(SQL_HANDLE_DBC, database.GetConnectionHandle(), SQL_COMMIT),
              SQL_HANDLE_DBC, database.GetConnectionHandle(), "SQLEndTran");
}

// "Šroub" and "Hřebík", written as code points so the test does not depend on how its own
// source file is read.
const QString kNames[] = {
    QStringLiteral("\u0160roub"),
    QStringLiteral("H\u0159eb\u00EDk"),
};

class CTestDataSource {
public:
    CTestDataSource() {
        const QByteArray file = QFile::encodeName(m_dir.filePath(QStringLiteral("test.db")));
        WriteBytes(m_dir.filePath(QStringLiteral("odbc.ini")),
                   "[UbixTest]\nDriver=SQLite3\nDatabase=" + file + "\n");
        ::setenv("ODBCINI", QFile::encodeName(m_dir.filePath(QStringLiteral("odbc.ini"))), 1);
        // The system's data sources and drivers come from this folder too, so the test knows
        // every data source there is.
        const QString strSystem = m_dir.filePath(QStringLiteral("system"));
        QDir().mkpath(strSystem);
        WriteBytes(strSystem + QStringLiteral("/odbcinst.ini"),
                   "[SQLite3]\nDriver=libsqlite3odbc.so\n");
        WriteBytes(strSystem + QStringLiteral("/odbc.ini"),
                   "[UbixSystemTest]\nDriver=SQLite3\nDatabase=" + file + "\n");
        ::setenv("ODBCSYSINI", QFile::encodeName(strSystem), 1);

        CDatabase database;
        database.OpenEx("UbixTest", "", "");
        std::vector<QByteArray> statements = {"CREATE TABLE TEST (id INTEGER, nazev TEXT)"};
        int nId = 1;
        for (const QString &strName : kNames)
            statements.push_back("INSERT INTO TEST VALUES (" + QByteArray::number(nId++) + ", '" +
                                 strName.toUtf8() + "')");
        ExecuteCommitted(database, statements);
    }

private:
    QTemporaryDir m_dir;
};

} // namespace

QString TestDataSourceName() {
    static CTestDataSource source;
    return QStringLiteral("UbixTest");
}

QString TestSystemDataSourceName() {
    TestDataSourceName();
    return QStringLiteral("UbixSystemTest");
}

QString LargeTestTable() {
    static const bool bMade = [] {
        CDatabase database;
        database.OpenEx(TestDataSourceName().toStdString(), "", "");
        const QByteArray sql =
            "CREATE TABLE BIG AS WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n "
            "WHERE i < " +
            QByteArray::number(kLargeTestTableRows) +
            ") SELECT i AS id, 'Sroub M' || (i % 17) AS nazev, i * 0.25 AS cena, "
            "'Dodani do ' || (i % 7) || ' dnu & zdarma <akce>' AS poznamka FROM n";
        ExecuteCommitted(database, {sql});
        return true;
    }();
    return bMade ? QStringLiteral("BIG") : QString();
}

QStringList TestDataSourceHtmlCells() {
    return {QStringLiteral("<td>&Scaron;roub</td>"), QStringLiteral("<td>H\u0159eb&iacute;k</td>")};
}
