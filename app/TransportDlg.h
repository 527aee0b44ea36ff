#pragma once

#include "Dialog.h"
#include "QtUserInterface.h"
#include "platform/Database.h"

#include <QIcon>

#include <memory>

class CTransferThread;
class QCheckBox;
class QLabel;
class QMenu;
class QTimer;

// The program's main window: the data-source and file fields, the database check box, OK
// (one transfer, the dialog stays open) and "Storno" (ends the program).
class CTransportDlg : public CDialog {
    Q_OBJECT
public:
    explicit CTransportDlg(QWidget *pParent = nullptr);
    ~CTransportDlg() override;

    // The window's menu: the dialog's context menu, which stands in for the title bar's
    // system menu that the window manager keeps to itself. Null before Create().
    QMenu *GetSystemMenu() const { return m_pSystemMenu; }
    // A command of that menu: the about item opens the about box, Close ends the dialog.
    void OnSysCommand(unsigned nID);
    // Enables or disables the five database fields and their labels. Always true.
    bool EnableDatabaseFields(bool bEnable);
    // True when the transfer will take its data from the database.
    bool IsFromDatabaseChecked() const;
    // True while a transfer runs; OK then waits, "Storno" stops the transfer.
    bool IsTransferRunning() const { return m_pTransfer != nullptr; }

    // The system command that closes the window.
    static constexpr unsigned kScClose = 0xF060;

protected:
    void DoDataExchange() override;
    bool OnInitDialog() override;
    void OnOK() override;
    void OnCancel() override;
    void contextMenuEvent(QContextMenuEvent *pEvent) override;

private:
    void OnFromDatabase();
    // A "…" button: picks the file of the field `nFieldId` with the desktop's file dialog.
    void OnBrowse(int nFieldId);
    void UpdateProgress();

    // The files a transfer started now would write: the result and, in database mode, the
    // saved XML, as absolute paths; empty where the field is.
    struct COutputPaths {
        QString m_strResult;
        QString m_strXml;
    };
    COutputPaths GetOutputPaths() const;
    // Gives the buttons of those rows their tips and their commands.
    void InitOutputRows();
    // Shows the row of each path that names a file, with its buttons, and hides the others.
    void ShowOutputFiles(const COutputPaths &paths);
    // A button of those rows: opens the file shown in `nPathId`, or its folder, with the
    // desktop's handler for it.
    void OnOpenOutput(int nPathId, bool bFolder);
    // Says that `strTarget` could not be opened, with why (shown) and the opener's own words
    // (in the details), each where there is one.
    void ShowOpenFailure(const QString &strTarget, const QString &strWhy, const QString &strDetail);

    QCheckBox *m_fromDatabase = nullptr;
    QIcon m_hIcon;
    // Opened and closed only by the transfer command. A run that the dialog stopped waiting
    // for keeps its connection, and the dialog takes a new one.
    std::unique_ptr<CDatabase> m_database = std::make_unique<CDatabase>();
    CQtUserInterface m_ui;
    QMenu *m_pSystemMenu = nullptr;
    QLabel *m_pProgress = nullptr;
    CTransferThread *m_pTransfer = nullptr; // the running transfer, owned by OnOK
    QTimer *m_pGiveUp = nullptr;            // runs once the running transfer is stopped
};
