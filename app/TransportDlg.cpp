#include "TransportDlg.h"

#include "AboutDlg.h"
#include "res/DialogTemplates.h"
#include "res/StringTable.h"
#include "res/resource.h"
#include "transfer/TransferCommand.h"

#include <QCheckBox>
#include <QContextMenuEvent>
#include <QMenu>

#include <exception>

namespace {

// The ten controls that only the database mode uses, in the order they are switched.
const int kDatabaseControls[] = {
    IDC_DSN,       IDC_USER,       IDC_PASSWORD,       IDC_SQL,       IDC_TABLE,
    IDC_DSN_LABEL, IDC_USER_LABEL, IDC_PASSWORD_LABEL, IDC_SQL_LABEL, IDC_TABLE_LABEL,
};

struct CInitialText {
    int nId;
    const char *pszText;
};

const CInitialText kInitialTexts[] = {
    {IDC_DSN, "TEST"},           {IDC_USER, ""},
    {IDC_PASSWORD, ""},          {IDC_SQL, "SELECT * FROM TEST"},
    {IDC_TABLE, "TEST"},         {IDC_XML_FILE, "test.xml"},
    {IDC_XSLT_FILE, "test.xsl"}, {IDC_RESULT_FILE, "test.htm"},
};

// The transfer command reads the dialog through this: the field texts as the core's byte
// strings, and the check box.
class CTransportDlgFields : public CTransferFields {
public:
    explicit CTransportDlgFields(const CTransportDlg &dlg) : m_dlg(dlg) {}
    CString GetFieldText(int nId) const override {
        return m_dlg.GetDlgItemText(nId).toLocal8Bit().toStdString();
    }
    bool IsFromDatabaseChecked() const override { return m_dlg.IsFromDatabaseChecked(); }

private:
    const CTransportDlg &m_dlg;
};

} // namespace

CTransportDlg::CTransportDlg(QWidget *pParent)
    : CDialog(TransportDialogTemplate(), pParent), m_hIcon(LoadIcon(IDR_MAINFRAME)), m_ui(this) {}

// The connection closes with m_database if a transfer ever left it open.
CTransportDlg::~CTransportDlg() = default;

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

    // The database fields get their texts while disabled and show them greyed until the box
    // is ticked.
    for (const CInitialText &initial : kInitialTexts)
        SetDlgItemText(initial.nId, QString::fromUtf8(initial.pszText));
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

// OK runs one transfer and never ends the dialog.
void CTransportDlg::OnOK() {
    // The command reports every failure itself; nothing may escape into Qt's event handling,
    // whatever happens.
    std::string strError;
    try {
        const CTransportDlgFields fields(*this);
        RunTransferCommand(fields, m_database, m_ui);
        return;
    } catch (const std::exception &e) {
        strError = e.what();
    } catch (...) {
        strError = "An unexpected error ended the transfer.";
    }
    m_database.Close();
    try {
        m_ui.ShowError(strError);
    } catch (...) {
        // Not even the error box could be shown; the dialog stays usable.
    }
}
