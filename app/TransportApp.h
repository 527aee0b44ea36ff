#pragma once

#include <QApplication>
#include <QTranslator>

// The application object: the main dialog is the program's only window, and the program ends
// when it closes. Message boxes are titled with the program's file name.
class CTransportApp : public QApplication {
    Q_OBJECT
public:
    CTransportApp(int &argc, char **argv);
    ~CTransportApp() override;

    // Runs the main dialog until it is closed; always false, as there is nothing to run after.
    bool InitInstance();
    // F1 in either dialog. There is no help file; a short description is shown instead.
    void OnHelp(QWidget *pParent);

    // The running application object, or nullptr when the program has another one.
    static CTransportApp *Instance();

    // Answers --help and --version before any application object exists, so they need no
    // display, and says so when there is no display to open the dialog on. True, with the
    // exit status in `nStatus`, when the program ends there.
    static bool AnswerCommandLine(int argc, char **argv, int &nStatus);

    // While it lives, a failure of Qt to open the window system ends the program with the
    // same words as a missing display (exit status 1), instead of Qt's abort. Made just
    // before the application object.
    class CStartGuard {
    public:
        CStartGuard();
        ~CStartGuard();
        CStartGuard(const CStartGuard &) = delete;
        CStartGuard &operator=(const CStartGuard &) = delete;
    };

private:
    QTranslator m_qtTranslator; // Qt's own texts in the user's language
};

extern const char kHelpText[];
extern const char kAppUsage[];
extern const char kNoDisplayText[];
