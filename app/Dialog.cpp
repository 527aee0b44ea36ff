#include "Dialog.h"

#include "res/DialogTemplates.h"
#include "res/resource.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QFontMetrics>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScreen>
#include <QScrollArea>
#include <QScrollBar>
#include <QShortcut>
#include <QShowEvent>
#include <QStyle>
#include <QWindow>

#include <algorithm>

const char CDialog::kControlIdProperty[] = "controlId";

CDialogBaseUnits GetDialogBaseUnits(const QFont &font) {
    const QFontMetrics metrics(font);
    const int nLettersWidth = metrics.horizontalAdvance(
        QStringLiteral("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz"));
    // The average over 52 letters, rounded to the nearest pixel.
    return {(nLettersWidth / 26 + 1) / 2, metrics.height()};
}

namespace {

int MulDiv(int nNumber, int nNumerator, int nDenominator) {
    return (nNumber * nNumerator + nDenominator / 2) / nDenominator;
}

} // namespace

QRect MapDialogRect(const QRect &rcDialogUnits, const CDialogBaseUnits &units) {
    return QRect(MulDiv(rcDialogUnits.x(), units.m_cx, 4), MulDiv(rcDialogUnits.y(), units.m_cy, 8),
                 MulDiv(rcDialogUnits.width(), units.m_cx, 4),
                 MulDiv(rcDialogUnits.height(), units.m_cy, 8));
}

QIcon LoadIcon(int nId) {
    QIcon icon;
    // The two bitmaps of the program, and larger images of the same icon for screens that
    // draw a pixel of the program with several of their own.
    if (nId == IDR_MAINFRAME)
        for (int nSize : {16, 32, 48, 64, 128, 256})
            icon.addFile(QStringLiteral(":/res/icons/ubix-%1.png").arg(nSize), QSize(nSize, nSize));
    return icon;
}

QString GetWindowText(const QWidget *pWnd) {
    if (const auto *pEdit = qobject_cast<const QLineEdit *>(pWnd))
        return pEdit->text();
    if (const auto *pCombo = qobject_cast<const QComboBox *>(pWnd))
        return pCombo->currentText();
    if (const auto *pLabel = qobject_cast<const QLabel *>(pWnd))
        return pLabel->text();
    if (const auto *pButton = qobject_cast<const QAbstractButton *>(pWnd))
        return pButton->text();
    if (const auto *pGroup = qobject_cast<const QGroupBox *>(pWnd))
        return pGroup->title();
    return pWnd ? pWnd->windowTitle() : QString();
}

void SetWindowText(QWidget *pWnd, const QString &strText) {
    if (auto *pEdit = qobject_cast<QLineEdit *>(pWnd))
        pEdit->setText(strText);
    else if (auto *pCombo = qobject_cast<QComboBox *>(pWnd))
        pCombo->setEditText(strText);
    else if (auto *pLabel = qobject_cast<QLabel *>(pWnd))
        pLabel->setText(strText);
    else if (auto *pButton = qobject_cast<QAbstractButton *>(pWnd))
        pButton->setText(strText);
    else if (auto *pGroup = qobject_cast<QGroupBox *>(pWnd))
        pGroup->setTitle(strText);
    else if (pWnd)
        pWnd->setWindowTitle(strText);
}

CDialog::CDialog(const CDialogTemplate &dialogTemplate, QWidget *pParent)
    : QDialog(pParent), m_template(dialogTemplate) {
    // The window manager draws the caption with its close button; there is no minimize or
    // maximize box and no "What's this" button.
    Qt::WindowFlags flags = Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                            Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint;
    flags |= dialogTemplate.m_bAppWindow ? Qt::Window : Qt::Dialog;
    setWindowFlags(flags);
    setWindowTitle(QString::fromUtf8(dialogTemplate.m_pszCaption));

    // F1 is the help command in every dialog of the program.
    auto *pHelp = new QShortcut(QKeySequence(Qt::Key_F1), this);
    connect(pHelp, &QShortcut::activated, this, [this] {
        if (s_helpHandler != nullptr)
            s_helpHandler(this);
    });
}

CDialog::CHelpHandler CDialog::s_helpHandler = nullptr;
QMargins CDialog::s_lastFrame;

void CDialog::SetHelpHandler(CHelpHandler handler) {
    s_helpHandler = handler;
}

// Qt's destructors below this one still change the focus and send the window's events.
CDialog::~CDialog() {
    disconnect(m_focusFollower);
    if (QWindow *pWindow = windowHandle())
        pWindow->removeEventFilter(this);
}

void CDialog::Create() {
    if (m_bCreated)
        return;
    m_bCreated = true;
    m_baseUnits = GetDialogBaseUnits(font());
    const QSize size =
        MapDialogRect(QRect(0, 0, m_template.m_cx, m_template.m_cy), m_baseUnits).size();
    setFixedSize(size);
    // The scroll area only frames the controls: it draws nothing of its own, takes no focus,
    // and has no scroll bars while the dialog has its full size.
    m_pScroll = new QScrollArea(this);
    m_pScroll->setFrameShape(QFrame::NoFrame);
    m_pScroll->setFocusPolicy(Qt::NoFocus);
    m_pScroll->setGeometry(QRect(QPoint(0, 0), size));
    m_pContent = new QWidget;
    m_pContent->setFixedSize(size);
    m_pScroll->setWidget(m_pContent);
    m_pScroll->viewport()->setAutoFillBackground(false);
    m_pContent->setAutoFillBackground(false);
    m_focusFollower = connect(qApp, &QApplication::focusChanged, this,
                              [this](QWidget *, QWidget *pNow) { EnsureVisible(pNow); });

    QWidget *pPrevious = nullptr;
    for (const CControlTemplate &control : m_template.m_controls) {
        QWidget *pWnd = CreateControl(control);
        m_controls.push_back(pWnd);
        if (pWnd->focusPolicy() == Qt::NoFocus)
            continue;
        if (pPrevious)
            QWidget::setTabOrder(pPrevious, pWnd);
        pPrevious = pWnd;
    }
    DoDataExchange();
    OnInitDialog();
}

QWidget *CDialog::CreateControl(const CControlTemplate &control) {
    const QString strText = QString::fromUtf8(control.m_pszText);
    QRect rc =
        MapDialogRect(QRect(control.m_x, control.m_y, control.m_cx, control.m_cy), m_baseUnits);
    QWidget *pWnd = nullptr;
    switch (control.m_kind) {
    case EControlKind::Edit: {
        auto *pEdit = new QLineEdit(m_pContent);
        if (control.m_nStyle & StylePassword)
            pEdit->setEchoMode(QLineEdit::Password);
        if (control.m_nStyle & StyleReadOnly) {
            pEdit->setReadOnly(true);
            // Drawn on the window's colour, so it reads as something shown, not asked for.
            QPalette palette = pEdit->palette();
            palette.setColor(QPalette::Base, palette.color(QPalette::Window));
            pEdit->setPalette(palette);
        }
        pWnd = pEdit;
        break;
    }
    case EControlKind::ComboBox: {
        auto *pCombo = new QComboBox(m_pContent);
        pCombo->setEditable(true);
        // The list only offers texts: what is typed stays exactly as typed, it is neither
        // completed from the list nor added to it.
        pCombo->setCompleter(nullptr);
        pCombo->setInsertPolicy(QComboBox::NoInsert);
        pWnd = pCombo;
        break;
    }
    case EControlKind::Static: {
        auto *pLabel = new QLabel(strText, m_pContent);
        // Labels show their text as it is: no markup, no mnemonics.
        pLabel->setTextFormat(Qt::PlainText);
        pLabel->setAlignment(Qt::AlignLeft | Qt::AlignTop);
        pWnd = pLabel;
        break;
    }
    case EControlKind::Icon: {
        auto *pLabel = new QLabel(m_pContent);
        // An icon control takes the size of the icon, whatever the template says, drawn from
        // the image that fits the screen's scale.
        const QSize size(32, 32);
        pLabel->setPixmap(LoadIcon(IDR_MAINFRAME).pixmap(size, devicePixelRatioF()));
        rc.setSize(size);
        pWnd = pLabel;
        break;
    }
    case EControlKind::PushButton:
    case EControlKind::DefPushButton: {
        auto *pButton = new QPushButton(strText, m_pContent);
        pButton->setAutoDefault(true);
        pButton->setDefault(control.m_kind == EControlKind::DefPushButton);
        if (control.m_nId == IDOK)
            connect(pButton, &QPushButton::clicked, this, [this] { OnOK(); });
        else if (control.m_nId == IDCANCEL)
            connect(pButton, &QPushButton::clicked, this, [this] { OnCancel(); });
        pWnd = pButton;
        break;
    }
    case EControlKind::CheckBox:
        pWnd = new QCheckBox(strText, m_pContent);
        break;
    case EControlKind::GroupBox: {
        auto *pGroup = new QGroupBox(strText, m_pContent);
        // A group box only frames the controls drawn over it: it stays beneath them and lets
        // every click through.
        pGroup->setAttribute(Qt::WA_TransparentForMouseEvents);
        pGroup->setFocusPolicy(Qt::NoFocus);
        pGroup->lower();
        pWnd = pGroup;
        break;
    }
    }

    pWnd->setFocusPolicy((control.m_nStyle & StyleTabStop) ? Qt::StrongFocus : Qt::NoFocus);
    pWnd->setProperty(kControlIdProperty, control.m_nId);
    if (control.m_pszName)
        pWnd->setObjectName(QString::fromUtf8(control.m_pszName));

    // Controls never clip what they show: where the font or the style needs more room than
    // the template gives, a text grows to the right into the free space beside it, and a
    // control that is too low grows evenly up and down, so it stays centred on its row.
    if (control.m_kind != EControlKind::GroupBox && control.m_kind != EControlKind::Icon) {
        QSize hint =
            control.m_kind == EControlKind::Static || control.m_kind == EControlKind::CheckBox
                ? pWnd->sizeHint()
                : pWnd->minimumSizeHint();
        // A drop-down asks for more height than the edit fields it lines up with, but needs
        // no more room than they do.
        if (control.m_kind == EControlKind::ComboBox) {
            QLineEdit edit;
            edit.setFont(font());
            hint = edit.minimumSizeHint();
        }
        if (control.m_kind == EControlKind::Static || control.m_kind == EControlKind::CheckBox)
            rc.setWidth(std::max(rc.width(), hint.width()));
        if (hint.height() > rc.height())
            rc.adjust(0, -(hint.height() - rc.height()) / 2, 0,
                      (hint.height() - rc.height() + 1) / 2);
    }
    pWnd->setGeometry(rc);
    pWnd->setVisible(!(control.m_nStyle & StyleHidden));
    return pWnd;
}

void CDialog::EnsureVisible(QWidget *pWnd) {
    if (pWnd && m_pContent && m_pContent->isAncestorOf(pWnd))
        m_pScroll->ensureWidgetVisible(pWnd);
}

void CDialog::showEvent(QShowEvent *pEvent) {
    QDialog::showEvent(pEvent);
    if (pEvent->spontaneous() || !m_pContent)
        return;
    // Before the window is on the screen its frame is a guess; once exposed it is known.
    QWindow *pWindow = windowHandle();
    if (pWindow) {
        pWindow->removeEventFilter(this);
        pWindow->installEventFilter(this);
    }
    const QMargins frame = pWindow ? pWindow->frameMargins() : QMargins();
    FitToScreen(frame.isNull() ? s_lastFrame : frame);
    m_bFitWhenExposed = true;
}

bool CDialog::eventFilter(QObject *pWatched, QEvent *pEvent) {
    if (pEvent->type() == QEvent::Expose && m_bFitWhenExposed && pWatched == windowHandle() &&
        windowHandle()->isExposed()) {
        m_bFitWhenExposed = false;
        const QMargins frame = windowHandle()->frameMargins();
        if (!frame.isNull())
            s_lastFrame = frame;
        FitToScreen(frame);
    }
    return QDialog::eventFilter(pWatched, pEvent);
}

void CDialog::FitToScreen(const QMargins &frame) {
    const QScreen *pScreen = screen();
    if (!pScreen)
        return;
    const QRect area = pScreen->availableGeometry();
    const QSize room = area.size().shrunkBy(frame);
    const QSize need = m_pContent->size();
    // A scroll bar for the direction that does not fit takes room from the other one.
    const int nBar = style()->pixelMetric(QStyle::PM_ScrollBarExtent, nullptr, m_pScroll);
    bool bTall = need.height() > room.height();
    bool bWide = need.width() > room.width();
    if (!bWide && bTall && need.width() + nBar > room.width())
        bWide = true;
    if (!bTall && bWide && need.height() + nBar > room.height())
        bTall = true;
    QSize size = need + QSize(bTall ? nBar : 0, bWide ? nBar : 0);
    size = size.boundedTo(room).expandedTo(QSize(3 * nBar, 3 * nBar));
    m_pScroll->setVerticalScrollBarPolicy(bTall ? Qt::ScrollBarAlwaysOn : Qt::ScrollBarAlwaysOff);
    m_pScroll->setHorizontalScrollBarPolicy(bWide ? Qt::ScrollBarAlwaysOn : Qt::ScrollBarAlwaysOff);
    setFixedSize(size);
    m_pScroll->setGeometry(QRect(QPoint(0, 0), size));

    // The frame, moved inside the area where it reaches out of it.
    const QWindow *pWindow = windowHandle();
    const QPoint framePos = pWindow && pWindow->isExposed() ? pWindow->framePosition() : pos();
    const QSize frameSize = size.grownBy(frame);
    QPoint place = framePos;
    place.setX(std::max(area.left(), std::min(place.x(), area.right() + 1 - frameSize.width())));
    place.setY(std::max(area.top(), std::min(place.y(), area.bottom() + 1 - frameSize.height())));
    if (place != framePos)
        move(place);
}

int CDialog::DoModal() {
    Create();
    return exec();
}

QWidget *CDialog::GetDlgItem(int nId) const {
    if (nId == -1)
        return nullptr;
    const auto found = std::find_if(m_controls.begin(), m_controls.end(), [nId](QWidget *pWnd) {
        return pWnd->property(kControlIdProperty).toInt() == nId;
    });
    return found == m_controls.end() ? nullptr : *found;
}

QString CDialog::GetDlgItemText(int nId) const {
    return GetWindowText(GetDlgItem(nId));
}

void CDialog::SetDlgItemText(int nId, const QString &strText) {
    SetWindowText(GetDlgItem(nId), strText);
}

void CDialog::OnOK() {
    done(IDOK);
}

void CDialog::OnCancel() {
    done(IDCANCEL);
}
