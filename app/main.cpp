// ubix: the dialog program.

#include "TransportApp.h"
#include "platform/ReplaceFile.h"
#include "platform/String.h"

#include <optional>

int main(int argc, char **argv) {
    int nStatus = 0;
    if (CTransportApp::AnswerCommandLine(argc, argv, nStatus))
        return nStatus;
    InstallFileSignalHandlers();
    std::optional<CTransportApp::CStartGuard> startGuard(std::in_place);
    CTransportApp theApp(argc, argv);
    startGuard.reset();
    // After the application object: Qt applies the environment's locale as it starts.
    SetUpLocale();
    theApp.InitInstance();
    return 0;
}
