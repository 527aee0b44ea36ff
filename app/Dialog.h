#pragma once

#include <QDialog>
#include <QIcon>
#include <QMargins>
#include <QRect>

#include <vector>

struct CDialogTemplate;
class QScrollArea;

// The dialog font's base units: the average width of the letters A-Z and a-z, and the height
// of a line. One horizontal dialog unit is a quarter of the first, one vertical unit an eighth
// of the second, so a template keeps its proportions with any font.
struct CDialogBaseUnits {
    int m_cx;
    int m_cy;
};
CDialogBaseUnits GetDialogBaseUnits(const QFont &font);
// A rectangle in dialog units converted to pixels.
QRect MapDialogRect(const QRect &rcDialogUnits, const CDialogBaseUnits &units);

// The program icon in both sizes, for the icon resource `nId` (only IDR_MAINFRAME exists).
QIcon LoadIcon(int nId);

// A dialog built from one of the program's templates. The controls are made by Create(), in
// template order, each found by its control id with GetDlgItem(); DoModal() creates the
// dialog when needed and runs it until it ends.
//
// The dialog keeps to the screen it opens on: where the template's size and the window's
// frame do not fit the screen's free area (a large scale on a low screen), the dialog is made
// as large as fits and its controls scroll, the one with the focus kept in view; and it is
// placed so that its frame lies inside that area.
class CDialog : public QDialog {
    Q_OBJECT
public:
    explicit CDialog(const CDialogTemplate &dialogTemplate, QWidget *pParent = nullptr);
    ~CDialog() override;

    // Makes the controls, then runs DoDataExchange() and OnInitDialog(). Only the first call
    // does anything.
    void Create();
    // Runs the dialog modally; returns IDOK or IDCANCEL.
    int DoModal();

    // The control with id `nId`, or nullptr when the template has none. Controls whose id is
    // -1 are not found this way.
    QWidget *GetDlgItem(int nId) const;
    // The window text of a control: the text of an edit field, a label or a button.
    QString GetDlgItemText(int nId) const;
    void SetDlgItemText(int nId, const QString &strText);

    // The controls in template order, which is also the tab order.
    const std::vector<QWidget *> &GetControls() const { return m_controls; }
    const CDialogBaseUnits &GetBaseUnits() const { return m_baseUnits; }

    // The property on every control that holds its id.
    static const char kControlIdProperty[];

    // What F1 does in every dialog: shows the program's help over `pParent`, the dialog. The
    // application object sets it while it lives; with none set, F1 does nothing.
    using CHelpHandler = void (*)(QWidget *pParent);
    static void SetHelpHandler(CHelpHandler handler);

protected:
    // Scrolls the controls, when they scroll, so that `pWnd` can be seen.
    void EnsureVisible(QWidget *pWnd);

    void showEvent(QShowEvent *pEvent) override;
    bool eventFilter(QObject *pWatched, QEvent *pEvent) override;

    virtual void DoDataExchange() {}
    virtual bool OnInitDialog() { return true; }
    // What OK and "Storno" (or Esc, the close button) do; both end the dialog unless overridden.
    virtual void OnOK();
    virtual void OnCancel();

    void accept() override { OnOK(); }
    void reject() override { OnCancel(); }

private:
    QWidget *CreateControl(const struct CControlTemplate &control);
    // Sizes and places the dialog for a window frame of `frame` around it, as above.
    void FitToScreen(const QMargins &frame);

    const CDialogTemplate &m_template;
    CDialogBaseUnits m_baseUnits{};
    // The controls are drawn on m_pContent, at the template's size, which m_pScroll shows.
    QScrollArea *m_pScroll = nullptr;
    QWidget *m_pContent = nullptr;
    // Keeps the focused control in view.
    QMetaObject::Connection m_focusFollower;
    // Set from each show until the window is first exposed, when its frame is known.
    bool m_bFitWhenExposed = false;
    // The frame last seen around one of the program's windows: the guess for the next one.
    static QMargins s_lastFrame;
    std::vector<QWidget *> m_controls;
    bool m_bCreated = false;

    static CHelpHandler s_helpHandler;
};

// The window text of any of the program's controls.
QString GetWindowText(const QWidget *pWnd);
void SetWindowText(QWidget *pWnd, const QString &strText);
