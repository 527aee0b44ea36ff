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
    // display. True, with the exit status in `nStatus`, when one of them was given.
    static bool AnswerCommandLine(int argc, char **argv, int &nStatus);

private:
    QTranslator m_qtTranslator; // Qt's own texts in the user's language
};

extern const char kHelpText[];
extern const char kAppUsage[];
