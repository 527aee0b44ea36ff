/*
 * Keeps a process-wide pointer to the user interface in use and routes message boxes and cancel
 * checks through it; a scope object swaps the pointer and puts the old one back.
 */
#include "UserInterface.h"

namespace {

class CSilentUserInterface : public CUserInterface {
public:
    void ShowMessage(const std::string &, const std::string &) override {}
    void ShowError(const std::string &) override {}
};

CSilentUserInterface g_silent;
CUserInterface *g_pCurrent = &g_silent;

} // namespace

CUserInterface &CurrentUserInterface() {
    return *g_pCurrent;
}

// Scopes must end in the reverse order of their creation, otherwise an outdated pointer is
// restored.
CUserInterfaceScope::CUserInterfaceScope(CUserInterface &ui) : m_pPrevious(g_pCurrent) {
    g_pCurrent = &ui;
}

CUserInterfaceScope::~CUserInterfaceScope() {
    g_pCurrent = m_pPrevious;
}

void AfxMessageBox(const std::string &text, const std::string &detail) {
    CurrentUserInterface().ShowMessage(text, detail);
}

void ThrowIfCancelled() {
    if (CurrentUserInterface().IsCancelRequested())
        throw CCancelledException();
}
