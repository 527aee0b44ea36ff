#include "TransportApp.h"

#include "Dialog.h"
#include "TransportDlg.h"
#include "res/StringTable.h"
#include "res/resource.h"

#include <QFileInfo>
#include <QMessageBox>

const char kHelpText[] =
    "Ubix převede data stylem XSLT do prezentačního souboru.\n"
    "\n"
    "Bez zaškrtnutí „Brát data z databáze (ODBC)“ se transformuje zadaný XML soubor. "
    "Se zaškrtnutím se data načtou SQL příkazem SELECT ze zdroje dat ODBC (DSN, uživatel, heslo); "
    "řádky se pojmenují podle pole Tabulka a vzniklé XML se uloží do XML souboru, je-li zadán.\n"
    "\n"
    "Výsledek transformace se zapíše do výsledného souboru. OK spustí transport a dialog zůstane "
    "otevřený pro další; Storno program ukončí. Běžící transport ukazuje pod tlačítky, kolik "
    "je hotovo; Storno (nebo Esc) ho zruší a výsledný soubor se nezapíše. Tlačítko „…“ vedle "
    "souboru otevře výběr souboru.";

namespace {

// The program's name as its file is called, without an extension.
QString ProgramFileName(int argc, char **argv) {
    if (argc < 1 || !argv[0])
        return QString();
    return QFileInfo(QString::fromLocal8Bit(argv[0])).completeBaseName();
}

} // namespace

CTransportApp::CTransportApp(int &argc, char **argv) : QApplication(argc, argv) {
    const QString strName = ProgramFileName(argc, argv);
    if (!strName.isEmpty())
        setApplicationName(strName);
    setApplicationVersion(QString::fromUtf8(kVersionString));
    setDesktopFileName(QStringLiteral("ubix"));
    setWindowIcon(LoadIcon(IDR_MAINFRAME));
    // The program lives exactly as long as its main dialog.
    setQuitOnLastWindowClosed(false);
}

CTransportApp::~CTransportApp() = default;

CTransportApp *CTransportApp::Instance() {
    return qobject_cast<CTransportApp *>(QCoreApplication::instance());
}

bool CTransportApp::InitInstance() {
    CTransportDlg dlg;
    dlg.DoModal();
    return false;
}

void CTransportApp::OnHelp(QWidget *pParent) {
    QMessageBox box(QMessageBox::Information, applicationName(), QString::fromUtf8(kHelpText),
                    QMessageBox::Ok, pParent);
    box.setTextFormat(Qt::PlainText);
    box.exec();
}
