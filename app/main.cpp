// ubix: the dialog program.

#include "TransportApp.h"
#include "platform/ReplaceFile.h"

#include <clocale>

int main(int argc, char **argv) {
    std::setlocale(LC_ALL, "");
    int nStatus = 0;
    if (CTransportApp::AnswerCommandLine(argc, argv, nStatus))
        return nStatus;
    InstallFileSignalHandlers();
    CTransportApp theApp(argc, argv);
    theApp.InitInstance();
    return 0;
}
