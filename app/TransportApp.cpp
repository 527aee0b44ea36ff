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
#include <cstdlib>
#include <cstring>
#include <unistd.h>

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
    "souboru otevře výběr souboru. Po úspěšném transportu dialog ukáže, kam se zapsal výsledek "
    "a XML: „Otevřít“ soubor otevře, „Složka“ otevře jeho složku.";

const char kAppUsage[] =
    "Použití: ubix\n"
    "         ubix --help | --version\n"
    "\n"
    "Otevře dialog Ubix: vyplňte ho a stiskněte OK, tím proběhne jeden transport.\n"
    "Bez zaškrtnutí „Brát data z databáze (ODBC)“ se XML soubor převede stylem XSLT\n"
    "a výsledek se zapíše do souboru. Se zaškrtnutím se z řádků příkazu SELECT\n"
    "na zdroji dat ODBC vytvoří XML dokument <vertano_data>, uloží se jako XML\n"
    "v kódování windows-1250 a převede se stejně. Dialog zůstane otevřený pro další\n"
    "transporty, dokud ho nezavřete.\n"
    "\n"
    "Přepínače:\n"
    "  -h, --help      vypíše tento text\n"
    "  -V, --version   vypíše verzi\n"
    "\n"
    "Jiné argumenty dialog nečte; vlastní přepínače Qt (-platform, -style a další)\n"
    "platí jako v každém programu Qt. Transporty ze skriptů a bez okna spouští\n"
    "ubix-batch.\n";

const char kNoDisplayText[] =
    "ubix: není dostupný žádný displej; transporty bez okna spouští ubix-batch "
    "(ubix-batch --help)";

namespace {

// The program's name as its file is called, without an extension.
QString ProgramFileName(int argc, char **argv) {
    if (argc < 1 || !argv[0])
        return QString();
    return QFileInfo(QString::fromLocal8Bit(argv[0])).completeBaseName();
}

// Whether Qt can be expected to find a window system: it was told which one to use, or the
// environment names a display. Without either Qt's default plugin cannot start, and Qt aborts.
bool FindsWindowSystem(int argc, char **argv) {
    for (const char *pszName : {"QT_QPA_PLATFORM", "DISPLAY", "WAYLAND_DISPLAY"}) {
        const char *pszValue = std::getenv(pszName);
        if (pszValue && *pszValue)
            return true;
    }
    for (int i = 1; i < argc; ++i)
        if (std::strcmp(argv[i], "-platform") == 0 || std::strcmp(argv[i], "--platform") == 0)
            return true;
    return false;
}

QtMessageHandler g_previousHandler = nullptr;

// Qt's messages while the application object starts. A fatal one there means that no window
// system could be opened after all (a display that is named but cannot be reached): said in
// the program's words, and the program ends as without a display, instead of aborting.
void StartMessageHandler(QtMsgType type, const QMessageLogContext &context, const QString &msg) {
    if (type != QtFatalMsg) {
        g_previousHandler(type, context, msg);
        return;
    }
    std::fprintf(stderr, "%s\n", kNoDisplayText);
    std::fflush(stderr);
    ::_exit(1);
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
    CDialog::SetHelpHandler([](QWidget *pParent) {
        if (CTransportApp *pApp = Instance())
            pApp->OnHelp(pParent);
    });
}

CTransportApp::~CTransportApp() {
    CDialog::SetHelpHandler(nullptr);
}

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
    if (!FindsWindowSystem(argc, argv)) {
        std::fprintf(stderr, "%s\n", kNoDisplayText);
        nStatus = 1;
        return true;
    }
    return false;
}

CTransportApp::CStartGuard::CStartGuard() {
    g_previousHandler = qInstallMessageHandler(&StartMessageHandler);
}

CTransportApp::CStartGuard::~CStartGuard() {
    qInstallMessageHandler(g_previousHandler);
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
