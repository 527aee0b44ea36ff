// The memory of the dialog program around one database-mode transfer: the real dialog
// (offscreen), its fields filled as a user would, OK pressed, the outcome box closed. Prints
// the resident memory before, the peak, and after the dialog has been idle for a while.
//
//   idle_dialog DSN SQL TABLE XSLT [SECONDS]     (XML and result go to the current folder)

#include "DialogTestSupport.h"
#include "TransportDlg.h"
#include "resource.h"

#include <QApplication>
#include <QCheckBox>
#include <QTest>

#include <cstdio>
#include <fstream>
#include <string>

namespace {

// A line of /proc/self/status such as VmRSS, in MiB.
double StatusMiB(const char *key) {
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line))
        if (line.rfind(key, 0) == 0)
            return std::stod(line.substr(line.find(':') + 1)) / 1024.0;
    return -1;
}

} // namespace

int main(int argc, char **argv) {
    if (argc < 5) {
        std::fprintf(stderr, "usage: %s DSN SQL TABLE XSLT [SECONDS]\n", argv[0]);
        return 2;
    }
    QApplication app(argc, argv);
    CTransportDlg dlg;
    dlg.Create();
    dlg.show();
    if (!QTest::qWaitForWindowActive(&dlg))
        return 1;
    QTest::qWait(200);
    const double before = StatusMiB("VmRSS");

    QTest::mouseClick(qobject_cast<QCheckBox *>(dlg.GetDlgItem(IDC_FROM_DATABASE)), Qt::LeftButton);
    dlg.SetDlgItemText(IDC_DSN, QString::fromLocal8Bit(argv[1]));
    dlg.SetDlgItemText(IDC_SQL, QString::fromLocal8Bit(argv[2]));
    dlg.SetDlgItemText(IDC_TABLE, QString::fromLocal8Bit(argv[3]));
    dlg.SetDlgItemText(IDC_XSLT_FILE, QString::fromLocal8Bit(argv[4]));
    dlg.SetDlgItemText(IDC_XML_FILE, QStringLiteral("idle.xml"));
    dlg.SetDlgItemText(IDC_RESULT_FILE, QStringLiteral("idle.htm"));
    {
        CModalAnswerer answerer;
        QTest::mouseClick(dlg.GetDlgItem(IDOK), Qt::LeftButton);
        for (const auto &shown : answerer.Seen())
            std::printf("outcome: %s\n", qPrintable(shown.m_strText.left(200)));
    }
    QTest::qWait(argc > 5 ? std::stoi(argv[5]) * 1000 : 3000);
    std::printf("resident MiB: before %.0f, peak %.0f, idle after the transfer %.0f\n", before,
                StatusMiB("VmHWM"), StatusMiB("VmRSS"));
    return 0;
}
