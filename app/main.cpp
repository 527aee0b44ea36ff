// ubix: the dialog program.

#include "TransferThread.h"
#include "TransportApp.h"
#include "platform/ReplaceFile.h"
#include "platform/String.h"

#include <cstdio>
#include <optional>
#include <unistd.h>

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
    if (CTransferThread::AbandonedRuns() > 0) {
        // A stopped run still waits in a driver call that its server never answers: the
        // program ends without it, and without unwinding the libraries it is inside of.
        RemoveTemporaryFiles();
        std::fflush(nullptr);
        ::_exit(0);
    }
    return 0;
}
