#include "QtUserInterface.h"

#include <QApplication>
#include <QCoreApplication>
#include <QMessageBox>

namespace {

// A message box can come up in the middle of a busy spell (a file that cannot be read); the
// user needs the arrow to press OK, and the busy cursor returns when the box closes.
class CArrowCursorScope {
public:
    CArrowCursorScope() : m_bActive(QApplication::overrideCursor() != nullptr) {
        if (m_bActive)
            QApplication::setOverrideCursor(Qt::ArrowCursor);
    }
    ~CArrowCursorScope() {
        if (m_bActive)
            QApplication::restoreOverrideCursor();
    }
    CArrowCursorScope(const CArrowCursorScope &) = delete;
    CArrowCursorScope &operator=(const CArrowCursorScope &) = delete;

private:
    bool m_bActive;
};

void ShowBox(QWidget *pOwner, QMessageBox::Icon icon, const std::string &text,
             const std::string &detail = {}) {
    CArrowCursorScope arrow;
    // The core's texts are in the locale's character set; shown as plain text, so line feeds
    // break lines and nothing is taken for markup.
    QMessageBox box(icon, QCoreApplication::applicationName(),
                    QString::fromLocal8Bit(text.data(), static_cast<qsizetype>(text.size())),
                    QMessageBox::Ok, pOwner);
    box.setTextFormat(Qt::PlainText);
    if (!detail.empty())
        box.setDetailedText(
            QString::fromLocal8Bit(detail.data(), static_cast<qsizetype>(detail.size())));
    box.setWindowModality(Qt::ApplicationModal);
    box.exec();
}

} // namespace

void CQtUserInterface::ShowMessage(const std::string &text, const std::string &detail) {
    ShowBox(m_pOwner, QMessageBox::Warning, text, detail);
}

void CQtUserInterface::ShowError(const std::string &text) {
    ShowBox(m_pOwner, QMessageBox::Critical, text);
}

void CQtUserInterface::BeginWaitCursor() {
    QApplication::setOverrideCursor(Qt::WaitCursor);
}

void CQtUserInterface::EndWaitCursor() {
    QApplication::restoreOverrideCursor();
}
