#pragma once

#include "TestCore.h"
#include "app/Dialog.h"

#include <QMessageBox>
#include <QPointer>
#include <QString>
#include <QTimer>
#include <QWidget>

#include <functional>
#include <vector>

// Answers modal windows as they come up while it lives: each one is recorded and handed to
// the answer, which must close it. By default a message box is closed with its OK button and
// any other window with Esc.
class CModalAnswerer {
public:
    struct CShown {
        QString m_strClass; // the window's class name
        QString m_strTitle;
        QString m_strText;                              // message boxes only
        QString m_strDetailedText;                      // message boxes only
        QMessageBox::Icon m_icon = QMessageBox::NoIcon; // message boxes only
        Qt::WindowModality m_modality = Qt::NonModal;
    };
    using Answer = std::function<void(QWidget *)>;

    explicit CModalAnswerer(Answer answer = {});
    ~CModalAnswerer();
    CModalAnswerer(const CModalAnswerer &) = delete;
    CModalAnswerer &operator=(const CModalAnswerer &) = delete;

    const std::vector<CShown> &Seen() const { return m_seen; }
    static void CloseWithDefault(QWidget *pModal);

private:
    void Poll();

    Answer m_answer;
    QTimer m_timer;
    std::vector<QPointer<QWidget>> m_answered;
    std::vector<CShown> m_seen;
};

// Makes the dialog's window and shows it; true once it is the active window.
bool ShowDialog(CDialog &dlg);

// A fresh folder, made the current one for the life of this object.
class CWorkFolder {
public:
    CWorkFolder();
    ~CWorkFolder();
    CWorkFolder(const CWorkFolder &) = delete;
    CWorkFolder &operator=(const CWorkFolder &) = delete;

    QString Path() const;
    QString FilePath(const QString &strName) const;
    // Copies a file of the source tree's examples/ folder here.
    void CopyExample(const QString &strName) const;

private:
    CTempDir m_dir;
    CCurrentDirectory m_current;
};

// The file's bytes, empty when there is no such file.
QByteArray ReadBytes(const QString &strPath);
// Raises std::runtime_error when the file cannot be written.
void WriteBytes(const QString &strPath, const QByteArray &bytes);

// The ODBC data source kSqliteDsn: a SQLite database of this test process with the table
// TEST (id, nazev) holding two rows with Czech names. ODBCINI points at its odbc.ini from
// the first call on.
QString TestDataSourceName();
// The names in the table TEST as table cells of the example stylesheet's HTML output.
QStringList TestDataSourceHtmlCells();
// A system data source beside it, on the same database: ODBCSYSINI points at its odbc.ini,
// with an odbcinst.ini for the SQLite driver, from the first call on.
QString TestSystemDataSourceName();
// The table BIG in the database of that data source: kLargeTestTableRows rows of (id, nazev, cena,
// poznamka), id counting from 1, the note holding & and <, for transfers that run a while.
// Made on the first call.
QString LargeTestTable();
constexpr int kLargeTestTableRows = 100000;

// The test PostgreSQL server: the test run's, or the one whose state file UBIX_PG_STATE names
// in the environment (bench/stop.py). Empty values when no server was started.
struct CPgTestServer {
    std::string m_user, m_password, m_port;
    bool Up() const { return !m_user.empty(); }
};
const CPgTestServer &PgTestServer();
// Adds `entries` to the user's data sources beside the SQLite one (TestDataSourceName).
void AddUserDataSources(const std::string &entries);
