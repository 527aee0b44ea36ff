#include "TransportDlg.h"

#include "AboutDlg.h"
#include "TransferThread.h"
#include "platform/DataSources.h"
#include "platform/Path.h"
#include "res/DialogTemplates.h"
#include "res/StringTable.h"
#include "res/resource.h"
#include "transfer/TransferCommand.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QContextMenuEvent>
#include <QEventLoop>
#include <QFileDialog>
#include <QFileInfo>
#include <QLabel>
#include <QMenu>
#include <QMessageBox>
#include <QPointer>
#include <QProcess>
#include <QPushButton>
#include <QStandardPaths>
#include <QTimer>

#include <algorithm>
#include <iterator>
#include <memory>

namespace {

// The ten controls that only the database mode uses, in the order they are switched.
const int kDatabaseControls[] = {
    IDC_DSN,       IDC_USER,       IDC_PASSWORD,       IDC_SQL,       IDC_TABLE,
    IDC_DSN_LABEL, IDC_USER_LABEL, IDC_PASSWORD_LABEL, IDC_SQL_LABEL, IDC_TABLE_LABEL,
};

struct CInitialText {
    int m_nId;
    const char *m_pszText;
};

const CInitialText kInitialTexts[] = {
    {IDC_DSN, "TEST"},           {IDC_USER, ""},
    {IDC_PASSWORD, ""},          {IDC_SQL, "SELECT * FROM TEST"},
    {IDC_TABLE, "TEST"},         {IDC_XML_FILE, "test.xml"},
    {IDC_XSLT_FILE, "test.xsl"}, {IDC_RESULT_FILE, "test.htm"},
};

// A file field, the "…" button beside it and what its file dialog asks for.
struct CBrowseField {
    int m_nFieldId;
    int m_nButtonId;
    const char *m_pszCaption;
    const char *m_pszFilter;
    const char *m_pszSuffix;
};

const CBrowseField kBrowseFields[] = {
    {IDC_XML_FILE, IDC_XML_FILE_BROWSE, "XML soubor", "XML soubory (*.xml)", "xml"},
    {IDC_XSLT_FILE, IDC_XSLT_FILE_BROWSE, "XSLT soubor", "Styly XSLT (*.xsl *.xslt)", "xsl"},
    {IDC_RESULT_FILE, IDC_RESULT_FILE_BROWSE, "Výsledný soubor", "Soubory HTML (*.htm *.html)",
     "htm"},
};

const char kAllFilesFilter[] = "Všechny soubory (*)";

// A row that shows a file the transfer wrote: its label, its path and the buttons that open
// the file and its folder.
struct COutputRow {
    int m_nLabelId;
    int m_nPathId;
    int m_nOpenId;
    int m_nFolderId;
    const char *m_pszOpenTip;
    const char *m_pszFolderTip;
};

const COutputRow kOutputRows[] = {
    {IDC_RESULT_PATH_LABEL, IDC_RESULT_PATH, IDC_RESULT_OPEN, IDC_RESULT_FOLDER,
     "Otevře výsledný soubor", "Otevře složku výsledného souboru"},
    {IDC_XML_PATH_LABEL, IDC_XML_PATH, IDC_XML_OPEN, IDC_XML_FOLDER, "Otevře uložený XML soubor",
     "Otevře složku XML souboru"},
};

// How often the progress line follows the running transfer.
constexpr int kProgressIntervalMs = 200;
// How long a stopped transfer has to end before the dialog stops waiting for it: a driver call
// that its server never answers would hold the dialog for good.
constexpr int kGiveUpMs = 500;

// The desktop's opener of files and folders. It is run, not handed the file through Qt's
// desktop services, so that a file no application takes is told to the user: the opener then
// ends with a status other than 0, and its last line of standard error says why.
const char kOpenerProgram[] = "xdg-open";
// How much of the end of its standard error is kept for that line: the opener may run the
// application it starts in the foreground, whose output comes through the same pipe.
constexpr qsizetype kOpenerErrorLimit = 4096;

} // namespace

CTransportDlg::CTransportDlg(QWidget *pParent)
    : CDialog(TransportDialogTemplate(), pParent), m_hIcon(LoadIcon(IDR_MAINFRAME)), m_ui(this) {}

// The connection closes with m_database if a transfer ever left it open. An opener that still
// runs (one that waits for the application it started) is left to end by itself.
CTransportDlg::~CTransportDlg() {
    for (QProcess *pOpener : findChildren<QProcess *>(Qt::FindDirectChildrenOnly)) {
        disconnect(pOpener, nullptr, this, nullptr);
        pOpener->setParent(nullptr);
    }
}

void CTransportDlg::DoDataExchange() {
    m_fromDatabase = qobject_cast<QCheckBox *>(GetDlgItem(IDC_FROM_DATABASE));
    connect(m_fromDatabase, &QCheckBox::clicked, this, &CTransportDlg::OnFromDatabase);
}

bool CTransportDlg::OnInitDialog() {
    CDialog::OnInitDialog();

    m_pSystemMenu = new QMenu(this);
    m_pSystemMenu->setSeparatorsCollapsible(false);
    connect(m_pSystemMenu->addAction(QStringLiteral("Zavřít\tAlt+F4")), &QAction::triggered, this,
            [this] { OnSysCommand(kScClose); });
    const QString strAboutMenu = QString::fromUtf8(LoadResourceString(IDS_ABOUTBOX));
    if (!strAboutMenu.isEmpty()) {
        m_pSystemMenu->addSeparator();
        connect(m_pSystemMenu->addAction(strAboutMenu), &QAction::triggered, this,
                [this] { OnSysCommand(IDM_ABOUTBOX); });
    }

    m_fromDatabase->setChecked(false);
    EnableDatabaseFields(false);
    setWindowIcon(m_hIcon);

    auto *pDsn = qobject_cast<QComboBox *>(GetDlgItem(IDC_DSN));
    for (const CString &strName : ListDataSources())
        pDsn->addItem(QString::fromLocal8Bit(strName.data(), qsizetype(strName.size())));
    for (const CBrowseField &field : kBrowseFields)
        connect(qobject_cast<QPushButton *>(GetDlgItem(field.m_nButtonId)), &QPushButton::clicked,
                this, [this, nId = field.m_nFieldId] { OnBrowse(nId); });
    m_pProgress = qobject_cast<QLabel *>(GetDlgItem(IDC_PROGRESS));
    InitOutputRows();

    // The database fields get their texts while disabled and show them greyed until the box
    // is ticked.
    for (const CInitialText &initial : kInitialTexts)
        SetDlgItemText(initial.m_nId, QString::fromUtf8(initial.m_pszText));
    return true;
}

void CTransportDlg::contextMenuEvent(QContextMenuEvent *pEvent) {
    if (m_pSystemMenu)
        m_pSystemMenu->exec(pEvent->globalPos());
}

void CTransportDlg::OnSysCommand(unsigned nID) {
    // The low four bits of a system command are the system's own.
    if ((nID & 0xFFF0) == IDM_ABOUTBOX) {
        CAboutDlg dlgAbout(this);
        dlgAbout.DoModal();
    } else if ((nID & 0xFFF0) == kScClose) {
        close();
    }
}

bool CTransportDlg::EnableDatabaseFields(bool bEnable) {
    for (int nId : kDatabaseControls)
        GetDlgItem(nId)->setEnabled(bEnable);
    return true;
}

bool CTransportDlg::IsFromDatabaseChecked() const {
    return m_fromDatabase->checkState() == Qt::Checked;
}

void CTransportDlg::OnFromDatabase() {
    // The box is an automatic one: by the time the click arrives its state has flipped.
    EnableDatabaseFields(IsFromDatabaseChecked());
}

// OK runs one transfer and never ends the dialog. The transfer runs on a thread of its own
// while this one goes on handling the dialog, and OK returns when the transfer and its boxes
// are over, as before.
void CTransportDlg::OnOK() {
    if (m_pTransfer)
        return;
    const COutputPaths outputs = GetOutputPaths();
    ShowOutputFiles({});
    // The run reads the fields as they are now, never the widgets; the database fields only
    // when it needs them.
    CTransferRequest request = ReadTransferRequest(
        [this](int nId) { return CString(GetDlgItemText(nId).toLocal8Bit().toStdString()); },
        IsFromDatabaseChecked());

    QWidget *pOk = GetDlgItem(IDOK);
    // A disabled OK would hand its focus on to "Storno", where the next Enter would stop the
    // run. Without a focus, Enter does nothing and Esc still stops it.
    if (pOk->hasFocus())
        pOk->clearFocus();
    pOk->setEnabled(false);
    auto transfer = std::make_unique<CTransferThread>(std::move(request), *m_database, m_ui);
    m_pTransfer = transfer.get();
    QTimer progressTimer;
    connect(&progressTimer, &QTimer::timeout, this, &CTransportDlg::UpdateProgress);
    progressTimer.start(kProgressIntervalMs);

    QEventLoop loop;
    QTimer giveUp;
    giveUp.setSingleShot(true);
    bool bGaveUp = false;
    connect(&giveUp, &QTimer::timeout, &loop, [&] {
        bGaveUp = true;
        loop.quit();
    });
    m_pGiveUp = &giveUp;
    connect(transfer.get(), &CTransferThread::Finished, &loop, &QEventLoop::quit);
    UpdateProgress();
    transfer->Start();
    loop.exec();

    progressTimer.stop();
    m_pGiveUp = nullptr;
    m_pTransfer = nullptr;
    m_pProgress->clear();
    pOk->setEnabled(true);
    // After every run the next Enter runs again, also after Storno stopped this one.
    pOk->setFocus();
    if (!bGaveUp || !transfer->Abandon(m_database)) {
        // The outcome box, or the error box, of this OK; then where the files went.
        if (transfer->Finish().m_outcome == ETransferOutcome::Succeeded)
            ShowOutputFiles(outputs);
        return;
    }
    // The run goes on alone; the dialog tells what it would have told.
    m_database = std::make_unique<CDatabase>();
    CTransferThread *pAbandoned = transfer.release();
    if (pAbandoned->IsStoppedByLimit())
        m_ui.ShowError(pAbandoned->CancelledText());
    else
        m_ui.ShowMessage(pAbandoned->CancelledText(), {});
}

void CTransportDlg::OnCancel() {
    // "Storno", Esc and the close button stop a running transfer; the dialog stays.
    if (m_pTransfer) {
        m_pTransfer->RequestCancel();
        UpdateProgress();
        return;
    }
    CDialog::OnCancel();
}

void CTransportDlg::UpdateProgress() {
    if (!m_pTransfer)
        return;
    QString strText;
    if (m_pTransfer->IsCancelRequested()) {
        // Stopped, by the user or by a time limit: from now on the run has a while to end.
        if (m_pGiveUp && !m_pGiveUp->isActive())
            m_pGiveUp->start(kGiveUpMs);
        strText = QStringLiteral("Transport se ruší...");
    } else {
        switch (m_pTransfer->GetStage()) {
        case CTransferThread::EStage::Started:
            strText = QStringLiteral("Probíhá transport...");
            break;
        case CTransferThread::EStage::Fetching:
            strText = QString::fromUtf8(kRowsFetchedText) + QString::number(m_pTransfer->GetRows());
            break;
        case CTransferThread::EStage::Transforming:
            strText = QString::fromUtf8(kTransformingText);
            break;
        case CTransferThread::EStage::Writing:
            strText = QStringLiteral("Zapisuje se výsledek...");
            break;
        }
    }
    m_pProgress->setText(strText);
}

void CTransportDlg::OnBrowse(int nFieldId) {
    const auto found =
        std::find_if(std::begin(kBrowseFields), std::end(kBrowseFields),
                     [nFieldId](const CBrowseField &f) { return f.m_nFieldId == nFieldId; });
    const CBrowseField &field = *found;
    // The XML file is read in file mode and written in database mode; the stylesheet is only
    // read, the result only written.
    const bool bSave =
        nFieldId == IDC_RESULT_FILE || (nFieldId == IDC_XML_FILE && IsFromDatabaseChecked());
    const QString strCurrent = GetDlgItemText(nFieldId);
    QFileDialog dlg(this, QString::fromUtf8(field.m_pszCaption));
    dlg.setAcceptMode(bSave ? QFileDialog::AcceptSave : QFileDialog::AcceptOpen);
    dlg.setFileMode(bSave ? QFileDialog::AnyFile : QFileDialog::ExistingFile);
    dlg.setNameFilters({QString::fromUtf8(field.m_pszFilter), QString::fromUtf8(kAllFilesFilter)});
    if (bSave)
        dlg.setDefaultSuffix(QString::fromUtf8(field.m_pszSuffix));
    // It opens where the field's file is; a relative path counts from the current folder.
    if (!strCurrent.isEmpty()) {
        const QFileInfo current(strCurrent);
        dlg.setDirectory(current.absolutePath());
        dlg.selectFile(current.fileName());
    }
    if (dlg.exec() != QDialog::Accepted || dlg.selectedFiles().isEmpty())
        return;
    SetDlgItemText(nFieldId, dlg.selectedFiles().first());
}

void CTransportDlg::InitOutputRows() {
    for (const COutputRow &row : kOutputRows) {
        GetDlgItem(row.m_nOpenId)->setToolTip(QString::fromUtf8(row.m_pszOpenTip));
        GetDlgItem(row.m_nFolderId)->setToolTip(QString::fromUtf8(row.m_pszFolderTip));
        connect(qobject_cast<QPushButton *>(GetDlgItem(row.m_nOpenId)), &QPushButton::clicked, this,
                [this, nId = row.m_nPathId] { OnOpenOutput(nId, false); });
        connect(qobject_cast<QPushButton *>(GetDlgItem(row.m_nFolderId)), &QPushButton::clicked,
                this, [this, nId = row.m_nPathId] { OnOpenOutput(nId, true); });
    }
}

CTransportDlg::COutputPaths CTransportDlg::GetOutputPaths() const {
    // Absolute as the run's own messages name a file: against the current folder, with links
    // and ".." left as typed.
    const auto absolute = [this](int nId) {
        const CString strPath = MakeAbsolutePath(GetDlgItemText(nId).toLocal8Bit().toStdString());
        return QString::fromLocal8Bit(strPath.data(), qsizetype(strPath.size()));
    };
    COutputPaths paths;
    paths.m_strResult = absolute(IDC_RESULT_FILE);
    if (IsFromDatabaseChecked())
        paths.m_strXml = absolute(IDC_XML_FILE);
    return paths;
}

void CTransportDlg::ShowOutputFiles(const COutputPaths &paths) {
    for (const COutputRow &row : kOutputRows) {
        const QString &strPath =
            row.m_nPathId == IDC_RESULT_PATH ? paths.m_strResult : paths.m_strXml;
        // Only a file can be opened: not /dev/null, a pipe or a terminal.
        const bool bShow = !strPath.isEmpty() && QFileInfo(strPath).isFile();
        SetDlgItemText(row.m_nPathId, bShow ? strPath : QString());
        GetDlgItem(row.m_nPathId)->setToolTip(bShow ? strPath : QString());
        for (int nId : {row.m_nLabelId, row.m_nPathId, row.m_nOpenId, row.m_nFolderId})
            GetDlgItem(nId)->setVisible(bShow);
        if (bShow)
            EnsureVisible(GetDlgItem(row.m_nFolderId));
    }
}

void CTransportDlg::OnOpenOutput(int nPathId, bool bFolder) {
    const QString strPath = GetDlgItemText(nPathId);
    const QString strTarget = bFolder ? QFileInfo(strPath).absolutePath() : strPath;
    const QString strOpener = QStandardPaths::findExecutable(QString::fromLatin1(kOpenerProgram));
    if (strOpener.isEmpty()) {
        ShowOpenFailure(strTarget, QStringLiteral("Chybí program xdg-open (balík xdg-utils)."),
                        QString());
        return;
    }
    // The opener runs on its own; the dialog hears of it only when it fails. One that the
    // dialog outlives is let go in the destructor.
    auto *pOpener = new QProcess(this);
    pOpener->setProgram(strOpener);
    pOpener->setArguments({strTarget});
    pOpener->setStandardInputFile(QProcess::nullDevice());
    pOpener->setProcessChannelMode(QProcess::ForwardedOutputChannel);
    auto pError = std::make_shared<QByteArray>();
    connect(pOpener, &QProcess::readyReadStandardError, this, [pOpener, pError] {
        pError->append(pOpener->readAllStandardError());
        if (pError->size() > kOpenerErrorLimit)
            pError->remove(0, pError->size() - kOpenerErrorLimit);
    });
    connect(pOpener, &QProcess::finished, pOpener, &QObject::deleteLater);
    connect(pOpener, &QProcess::finished, this,
            [this, pOpener, pError, strTarget](int nExitCode, QProcess::ExitStatus status) {
                if (status == QProcess::NormalExit && nExitCode == 0)
                    return;
                pError->append(pOpener->readAllStandardError());
                QString strReason;
                const QList<QByteArray> lines = pError->trimmed().split('\n');
                if (!lines.last().isEmpty())
                    strReason = QString::fromLocal8Bit(lines.last().trimmed());
                else if (status == QProcess::NormalExit)
                    strReason = QStringLiteral("xdg-open skončil s kódem %1.").arg(nExitCode);
                else
                    strReason = pOpener->errorString();
                ShowOpenFailure(strTarget, QString(), strReason);
            });
    connect(pOpener, &QProcess::errorOccurred, this,
            [this, pOpener, strTarget](QProcess::ProcessError error) {
                if (error != QProcess::FailedToStart)
                    return;
                const QString strReason = pOpener->errorString();
                pOpener->deleteLater();
                ShowOpenFailure(strTarget, QString(), strReason);
            });
    pOpener->start();
}

void CTransportDlg::ShowOpenFailure(const QString &strTarget, const QString &strWhy,
                                    const QString &strDetail) {
    QString strText = QStringLiteral("Nepodařilo se otevřít:\n%1").arg(strTarget);
    if (!strWhy.isEmpty())
        strText += '\n' + strWhy;
    QMessageBox box(QMessageBox::Warning, QCoreApplication::applicationName(), strText,
                    QMessageBox::Ok, this);
    box.setTextFormat(Qt::PlainText);
    if (!strDetail.isEmpty())
        box.setDetailedText(strDetail);
    box.exec();
}
