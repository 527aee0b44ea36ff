// ubix: the dialog program.

#include "TransportApp.h"
#include "platform/ReplaceFile.h"

#include <clocale>

int main(int argc, char **argv) {
    std::setlocale(LC_ALL, "");
    InstallFileSignalHandlers();
    CTransportApp theApp(argc, argv);
    theApp.InitInstance();
    return 0;
}
