#include "TransportApp.h"

#include "Dialog.h"
#include "TransportDlg.h"
#include "res/StringTable.h"
#include "res/resource.h"

#include <QFileInfo>
#include <QLibraryInfo>
#include <QLocale>
#include <QMessageBox>

#include <cstdio>
#include <cstring>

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

const char kAppUsage[] =
    "Usage: ubix\n"
    "       ubix --help | --version\n"
    "\n"
    "Opens the Ubix dialog: fill it in and press OK to run one transfer. In file mode an XML\n"
    "file is transformed with an XSLT stylesheet and the result written to a file; in database\n"
    "mode the rows of a SELECT statement on an ODBC data source become an XML document\n"
    "<vertano_data>, saved as windows-1250 XML and transformed the same way. The dialog stays\n"
    "open for further transfers until it is closed.\n"
    "\n"
    "Options:\n"
    "  -h, --help      show this text\n"
    "  -V, --version   show the version\n"
    "\n"
    "The dialog reads no other command line; Qt's own options (-platform, -style and the\n"
    "rest) work as in any Qt program. ubix-batch runs the same transfer from scripts.\n";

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
    // What Qt itself shows (the file dialog, the buttons of the boxes, their questions) in the
    // language of the user's locale, where Qt has a translation into it: the program's own
    // texts are Czech, and a Czech desktop then shows no English.
    if (m_qtTranslator.load(QLocale(), QStringLiteral("qtbase"), QStringLiteral("_"),
                            QLibraryInfo::path(QLibraryInfo::TranslationsPath)))
        installTranslator(&m_qtTranslator);
}

CTransportApp::~CTransportApp() = default;

CTransportApp *CTransportApp::Instance() {
    return qobject_cast<CTransportApp *>(QCoreApplication::instance());
}

bool CTransportApp::AnswerCommandLine(int argc, char **argv, int &nStatus) {
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--help") == 0 || std::strcmp(argv[i], "-h") == 0) {
            std::fputs(kAppUsage, stdout);
        } else if (std::strcmp(argv[i], "--version") == 0 || std::strcmp(argv[i], "-V") == 0) {
            std::printf("ubix %s\n", kVersionString);
        } else {
            continue;
        }
        nStatus = std::fflush(stdout) == 0 ? 0 : 1;
        return true;
    }
    return false;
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
