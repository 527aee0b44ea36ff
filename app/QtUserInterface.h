#pragma once

#include "platform/UserInterface.h"

#include <QPointer>
#include <QWidget>

// What a transfer shows, as Qt shows it: modal message boxes over the owner window, titled
// with the program's name, and the busy cursor over the whole program.
class CQtUserInterface : public CUserInterface {
public:
    explicit CQtUserInterface(QWidget *pOwner = nullptr) : m_pOwner(pOwner) {}

    void ShowMessage(const std::string &text, const std::string &detail) override;
    void ShowError(const std::string &text) override;
    void BeginWaitCursor() override;
    void EndWaitCursor() override;

private:
    QPointer<QWidget> m_pOwner;
};
