// The main dialog and the application object, run for real: the Qt widgets, the transfer
// command and the SQLite ODBC driver.

#include "DialogTestSupport.h"

#include "app/AboutDlg.h"
#include "app/TransportApp.h"
#include "app/TransportDlg.h"
#include "platform/String.h"
#include "res/DialogTemplates.h"
#include "res/resource.h"

#include <QCheckBox>
#include <QComboBox>
#include <QContextMenuEvent>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QProcess>
#include <QPushButton>
#include <QRegularExpression>
#include <QScreen>
#include <QScrollArea>
#include <QScrollBar>
#include <QStyle>
#include <QTest>
#include <QWindow>

#include <cerrno>
#include <cstring>
#include <set>

namespace {

// The order matters: FieldState lists the texts in this order, and fileButtonsPickTheFiles turns a
// field's place here into an index of that list. IDC_XML_FILE, for one, is entry 5 in both.
const int kFieldIds[] = {IDC_DSN,   IDC_USER,     IDC_PASSWORD,  IDC_SQL,
                         IDC_TABLE, IDC_XML_FILE, IDC_XSLT_FILE, IDC_RESULT_FILE};
// The controls that the check box switches: five fields and their five labels. checkEnabled
// expects a control whose id is not in this set to stay enabled in both modes, so a new database
// control has to be added here as well.
const std::set<int> kDatabaseIds = {
    IDC_DSN,       IDC_USER,       IDC_PASSWORD,       IDC_SQL,       IDC_TABLE,
    IDC_DSN_LABEL, IDC_USER_LABEL, IDC_PASSWORD_LABEL, IDC_SQL_LABEL, IDC_TABLE_LABEL};

// Tests compare this with the whole text of the box. The box of a success has the Warning icon, as
// several failures do, so the text and not the icon tells the two apart.
const QString kSuccess = QStringLiteral("Transport prob\u011Bhl v po\u0159\u00E1dku!");

// Gives null for a control that is not a QLineEdit. IDC_DSN is such a control, an editable
// QComboBox, whose text the tests read with GetDlgItemText or through its own lineEdit().
QLineEdit *Edit(const CTransportDlg &dlg, int nId) {
    return qobject_cast<QLineEdit *>(dlg.GetDlgItem(nId));
}

QCheckBox *CheckBox(const CTransportDlg &dlg) {
    return qobject_cast<QCheckBox *>(dlg.GetDlgItem(IDC_FROM_DATABASE));
}

// Everything the user can see of the fields: the eight texts and the check box.
QStringList FieldState(const CTransportDlg &dlg) {
    QStringList state;
    for (int nId : kFieldIds)
        state << dlg.GetDlgItemText(nId);
    // The check box comes last, after the eight texts. The toggle test counts on that when it
    // changes expected.last() from "checked" to "clear" and leaves the other entries alone.
    state << (CheckBox(dlg)->isChecked() ? QStringLiteral("checked") : QStringLiteral("clear"));
    return state;
}

// Types a text key by key, as the keyboard would, with any letters.
void TypeText(QWidget *pWnd, const QString &strText) {
    for (const QChar ch : strText) {
        QTest::sendKeyEvent(QTest::Press, pWnd, Qt::Key_unknown, QString(ch), Qt::NoModifier);
        QTest::sendKeyEvent(QTest::Release, pWnd, Qt::Key_unknown, QString(ch), Qt::NoModifier);
    }
}

// Reads back the id that the dialog stored on the widget as a property. A widget without that
// property gives 0, because an invalid QVariant converts to 0.
int ControlId(const QWidget *pWnd) {
    return pWnd->property(CDialog::kControlIdProperty).toInt();
}

} // namespace

// Stands in for the desktop's opener while it lives: PATH names only a folder of its own,
// which holds an xdg-open shell script with the given lines, or nothing when there are none.
// In the script, @DIR@ stands for that folder.
class CFakeOpener {
public:
    // The old PATH is saved in the initializer, before the body replaces it. With an empty script
    // no xdg-open is written, so a search of PATH finds no opener. Since PATH names no other
    // folder, a script here has to keep to the shell's built-in commands or to absolute paths such
    // as /bin/sleep.
    explicit CFakeOpener(const QByteArray &script) : m_previousPath(qgetenv("PATH")) {
        if (!script.isEmpty()) {
            const QString strScript = FilePath(QStringLiteral("xdg-open"));
            WriteBytes(strScript, "#!/bin/sh\n" +
                                      QByteArray(script).replace("@DIR@", m_dir.Path().c_str()) +
                                      '\n');
            // The script needs the owner's execute permission; a file just written would not have
            // it, and starting xdg-open by name would fail as if there were no opener.
            QFile::setPermissions(strScript,
                                  QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        }
        qputenv("PATH", m_dir.Path().c_str());
    }
    // Fake openers may overlap if they end in reverse order, as two locals of one scope do. In
    // openButtonsSayWhatFailed the second one puts back the PATH of the first, and the first then
    // puts back the real one.
    ~CFakeOpener() { qputenv("PATH", m_previousPath); }
    // A copy would restore PATH a second time, at the end of its own life, so copying is ruled
    // out.
    CFakeOpener(const CFakeOpener &) = delete;
    CFakeOpener &operator=(const CFakeOpener &) = delete;

    QString FilePath(const QString &strName) const {
        return QString::fromStdString(m_dir.Path()) + '/' + strName;
    }

    // A script that adds the path it is given to the file "opened" beside it.
    static constexpr char kRecord[] = R"(printf '%s\n' "$1" >>@DIR@/opened)";

private:
    CTempDir m_dir;
    QByteArray m_previousPath;
};

// Lets the dialog's openers run to their end.
bool OpenersEnded(const CTransportDlg &dlg) {
    // Takes a QProcess among the dialog's descendants as an opener still at work. qWaitFor keeps
    // the event loop going, which the dialog needs to hear of the end of a process, and gives
    // false if one is left after its default time limit.
    return QTest::qWaitFor([&] { return dlg.findChildren<QProcess *>().isEmpty(); });
}

// Runs the dialog through its real widgets. QTest calls the private slots in the order of their
// declaration: initTestCase once at the start, cleanup after each test and each data row, and a
// slot ending in _data before its test, to fill the rows that QFETCH reads. Most tests build a
// fresh dialog, put a CModalAnswerer in place to deal with the modal windows to come, press a
// control, and then compare the windows seen, the fields and the files in the work folder. The
// answerer has to exist before the press, because a modal box holds up the call that opened it.
class TransportDlgTest : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanup();

    void startUpRunsTheMainDialogAlone();
    void initialState_data();
    void initialState();
    void layoutFollowsTheFont_data();
    void layoutFollowsTheFont();
    void tabOrder_data();
    void tabOrder();
    void checkBoxSwitchesTheTenDatabaseControls_data();
    void checkBoxSwitchesTheTenDatabaseControls();
    void okInFileModeTransfersAndKeepsTheDialog_data();
    void okInFileModeTransfersAndKeepsTheDialog();
    void okInDatabaseModeTransfersAndKeepsTheDialog();
    void failedTransferShowsOnlyItsMessage_data();
    void failedTransferShowsOnlyItsMessage();
    void failedFileIsNamedInTheDetails_data();
    void failedFileIsNamedInTheDetails();
    void stylesheetMessagesAreInTheDetails();
    void whatToFillInIsInTheDetails_data();
    void whatToFillInIsInTheDetails();
    void okNeverEndsTheModalDialog();
    void dialogEnds_data();
    void dialogEnds();
    void systemMenuOpensTheAboutBox();
    void systemCommands_data();
    void systemCommands();
    void f1ShowsHelpInEitherDialog();
    void fileButtonsPickTheFiles_data();
    void fileButtonsPickTheFiles();
    void dataSourceListOffersWhatTheDriverManagerKnows();
    void writtenFilesAreShownAfterASuccess_data();
    void writtenFilesAreShownAfterASuccess();
    void openButtonsSayWhatFailed_data();
    void openButtonsSayWhatFailed();
    void openerOutlivesTheDialog();
    void dialogKeepsToTheScreen();
};

void TransportDlgTest::initTestCase() {
    // The tests need the application object that main creates: startUpRunsTheMainDialogAlone calls
    // InitInstance on it.
    QVERIFY(CTransportApp::Instance());
    // Every dialog lists the data sources; the driver manager keeps what it read once, so the
    // test's own come first.
    TestDataSourceName();
    // The dialog's size in pixels follows from these units, so the log tells which font and units
    // a layout failure was measured with.
    const CDialogBaseUnits units = GetDialogBaseUnits(QApplication::font());
    qInfo("dialog font %s, base units %d x %d", qPrintable(QApplication::font().toString()),
          units.m_cx, units.m_cy);
}

void TransportDlgTest::cleanup() {
    // Every busy cursor was taken down and no window outlived its test.
    QCOMPARE(QApplication::overrideCursor(), nullptr);
    // Hidden top-level widgets are allowed to remain; a visible one fails the test and is named by
    // its class. QTest calls cleanup after a failed test too, so a window left behind by an early
    // return shows up here.
    for (QWidget *pWnd : QApplication::topLevelWidgets())
        QVERIFY2(!pWnd->isVisible(), pWnd->metaObject()->className());
}

// InitInstance runs the main dialog modally and comes back when that has ended. The work is
// therefore done inside the answerer's callback, while the dialog is up: it notes every visible
// top-level window and then presses Esc. A second window at start-up would make the list longer
// than one entry.
void TransportDlgTest::startUpRunsTheMainDialogAlone() {
    QStringList visibleWindows;
    CModalAnswerer answerer([&](QWidget *pModal) {
        for (QWidget *pWnd : QApplication::topLevelWidgets())
            if (pWnd->isVisible())
                visibleWindows << QString::fromLatin1(pWnd->metaObject()->className());
        QTest::keyClick(pModal, Qt::Key_Escape);
    });
    QCOMPARE(CTransportApp::Instance()->InitInstance(), false);
    QCOMPARE(answerer.Seen().size(), size_t(1));
    QCOMPARE(answerer.Seen()[0].m_strClass, QStringLiteral("CTransportDlg"));
    QCOMPARE(answerer.Seen()[0].m_strTitle, QStringLiteral("Ubix"));
    QCOMPARE(visibleWindows, QStringList{QStringLiteral("CTransportDlg")});
}

// The check box starts clear, so the rows of the database fields and their labels expect disabled
// controls, while the files, the check box and both buttons expect enabled ones. The row "DSN",
// for example, wants the text TEST in a control that cannot be used yet.
void TransportDlgTest::initialState_data() {
    QTest::addColumn<int>("id");
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("enabled");
    QTest::newRow("DSN") << IDC_DSN << "TEST" << false;
    QTest::newRow("user") << IDC_USER << "" << false;
    QTest::newRow("password") << IDC_PASSWORD << "" << false;
    QTest::newRow("SQL") << IDC_SQL << "SELECT * FROM TEST" << false;
    QTest::newRow("table") << IDC_TABLE << "TEST" << false;
    QTest::newRow("XML file") << IDC_XML_FILE << "test.xml" << true;
    QTest::newRow("XSLT file") << IDC_XSLT_FILE << "test.xsl" << true;
    QTest::newRow("result file") << IDC_RESULT_FILE << "test.htm" << true;
    QTest::newRow("DSN label") << IDC_DSN_LABEL << "DSN :" << false;
    QTest::newRow("user label") << IDC_USER_LABEL << QStringLiteral("U\u017Eivatel :") << false;
    QTest::newRow("password label") << IDC_PASSWORD_LABEL << "Heslo :" << false;
    QTest::newRow("SQL label") << IDC_SQL_LABEL << "SQL :" << false;
    QTest::newRow("table label") << IDC_TABLE_LABEL << "Tabulka :" << false;
    QTest::newRow("check box") << IDC_FROM_DATABASE
                               << QStringLiteral("Br\u00E1t data z datab\u00E1ze (ODBC)") << true;
    QTest::newRow("OK") << IDOK << "OK" << true;
    QTest::newRow("Storno") << IDCANCEL << "Storno" << true;
}

// Each row gets a new dialog and checks one control; the checks after that concern the whole
// dialog and are repeated with every row.
void TransportDlgTest::initialState() {
    QFETCH(int, id);
    QFETCH(QString, text);
    QFETCH(bool, enabled);
    CTransportDlg dlg;
    QVERIFY(ShowDialog(dlg));
    QWidget *pWnd = dlg.GetDlgItem(id);
    QVERIFY(pWnd);
    // GetDlgItem finds a control by its id, and the property on the widget has to give the same id
    // back. checkEnabled relies on this when it goes from the widget to the id.
    QCOMPARE(ControlId(pWnd), id);
    QCOMPARE(dlg.GetDlgItemText(id), text);
    QCOMPARE(pWnd->isEnabled(), enabled);
    QVERIFY(pWnd->isVisible());

    QCOMPARE(dlg.windowTitle(), QStringLiteral("Ubix"));
    QVERIFY(!CheckBox(dlg)->isChecked());
    QCOMPARE(Edit(dlg, IDC_PASSWORD)->echoMode(), QLineEdit::Password);
    // The default button is the one that Enter in a field presses, which
    // okInFileModeTransfersAndKeepsTheDialog depends on.
    QVERIFY(qobject_cast<QPushButton *>(dlg.GetDlgItem(IDOK))->isDefault());
    QVERIFY(!dlg.windowIcon().isNull());
    // The keyboard starts in the first field that can take it.
    QCOMPARE(QApplication::focusWidget(), dlg.GetDlgItem(IDC_XML_FILE));
}

// A point size of 0 leaves the application's font as it is; any other value replaces its size for
// this dialog.
void TransportDlgTest::layoutFollowsTheFont_data() {
    QTest::addColumn<int>("pointSize");
    QTest::newRow("application font") << 0;
    QTest::newRow("7 pt") << 7;
    QTest::newRow("12 pt") << 12;
    QTest::newRow("18 pt") << 18;
}

// The font is set before the dialog is shown, so what is measured is the layout made for that
// font. The test first checks the overall size, then each control against its text and its
// neighbours, and at the end how the groups, rows and buttons lie to each other.
void TransportDlgTest::layoutFollowsTheFont() {
    QFETCH(int, pointSize);
    CTransportDlg dlg;
    QFont font = QApplication::font();
    if (pointSize)
        font.setPointSize(pointSize);
    dlg.setFont(font);
    QVERIFY(ShowDialog(dlg));

    // The dialog's controls lie on a surface of 225 x 275 dialog units: a quarter of the
    // average letter width and an eighth of the line height each. The dialog is as large,
    // unless that does not fit the screen.
    const std::vector<QWidget *> &controls = dlg.GetControls();
    // The dialog has one widget for each entry of the template. Other checks here go by position
    // in this list, such as controls[0] for the surface and the order of the two group boxes.
    QCOMPARE(controls.size(), TransportDialogTemplate().m_controls.size());
    const QWidget *pSurface = controls[0]->parentWidget();
    const QFontMetricsF metrics(font);
    // The mean advance over the 52 letters, kept as a fraction. With a mean of 8 pixels and a line
    // height of 16, the surface should measure 225 * 8 / 4 = 450 by 275 * 16 / 8 = 550 pixels.
    const qreal average = metrics.horizontalAdvance(QStringLiteral(
                              "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz")) /
                          52;
    // The tolerance lets the horizontal base unit differ from the mean by 0.6 pixel, enough for
    // rounding to a whole pixel: 225 / 4 * 0.6 is about 34 pixels over the full width.
    QVERIFY2(qAbs(pSurface->width() - 225 * average / 4) <= 225 / 4.0 * 0.6,
             qPrintable(QString::number(pSurface->width())));
    // Here the tolerance is one pixel of line height, which comes to 275 / 8, or about 34 pixels,
    // over the full height.
    QVERIFY2(qAbs(pSurface->height() - 275 * QFontMetrics(font).height() / 8.0) <= 275 / 8.0,
             qPrintable(QString::number(pSurface->height())));
    const QRect area = dlg.screen()->availableGeometry();
    // The window manager's frame takes room as well, so the surface counts as fitting only with
    // the frame margins added. The exact size is compared in that case alone, but the frame has to
    // lie inside the free area in either case.
    const QSize full = pSurface->size().grownBy(dlg.windowHandle()->frameMargins());
    if (full.width() <= area.width() && full.height() <= area.height())
        QCOMPARE(dlg.size(), pSurface->size());
    QVERIFY(area.contains(dlg.frameGeometry()));

    QStringList labels;
    for (QWidget *pWnd : controls) {
        // Used in the failure messages. The text is added to the object name so that a control can
        // be recognized in the log.
        const QString strName = pWnd->objectName() + " " + GetWindowText(pWnd);
        QCOMPARE(pWnd->parentWidget(), pSurface);
        QVERIFY2(pSurface->rect().contains(pWnd->geometry()), qPrintable(strName));
        if (qobject_cast<QLabel *>(pWnd) || qobject_cast<QCheckBox *>(pWnd)) {
            // Nothing of a label's text is cut off.
            QVERIFY2(pWnd->width() >= pWnd->sizeHint().width(), qPrintable(strName));
            QVERIFY2(pWnd->height() >= pWnd->sizeHint().height(), qPrintable(strName));
            // Gathered in the order of the controls, labels and check boxes alike, and compared as
            // one list below. Nothing here asks whether a control is visible, so the labels that
            // are still hidden or empty are in the list too.
            labels << GetWindowText(pWnd);
        }
        // Nor of a button's: its text, the style's margin and its frame fit.
        if (auto *pButton = qobject_cast<QPushButton *>(pWnd)) {
            const QStyle *pStyle = pButton->style();
            // With a text 40 pixels wide, a margin of 6 and a frame of 2, for instance, the button
            // needs 40 + 6 + 2 * 2 = 50 pixels.
            const int nNeeded =
                pButton->fontMetrics().horizontalAdvance(pButton->text()) +
                pStyle->pixelMetric(QStyle::PM_ButtonMargin, nullptr, pButton) +
                2 * pStyle->pixelMetric(QStyle::PM_DefaultFrameWidth, nullptr, pButton);
            QVERIFY2(pButton->width() >= nNeeded,
                     qPrintable(strName +
                                QStringLiteral(": %1 < %2").arg(pButton->width()).arg(nNeeded)));
        }
        // Only the group boxes lie under other controls.
        if (qobject_cast<QGroupBox *>(pWnd))
            continue;
        // Compares every control with every other one, hidden ones included, so that a row which
        // appears later cannot cover something either. Group boxes are left out on both sides,
        // since they surround the other controls.
        for (QWidget *pOther : controls)
            if (pOther != pWnd && !qobject_cast<QGroupBox *>(pOther))
                QVERIFY2(!pWnd->geometry().intersects(pOther->geometry()),
                         qPrintable(strName + " / " + pOther->objectName() + " " +
                                    GetWindowText(pOther)));
    }
    QCOMPARE(
        labels,
        (QStringList{"XML soubor :", "XSLT soubor :", QStringLiteral("V\u00FDsledn\u00FD soubor :"),
                     "DSN :", QStringLiteral("U\u017Eivatel :"),
                     "Heslo :", "SQL :", QStringLiteral("Br\u00E1t data z datab\u00E1ze (ODBC)"),
                     "Tabulka :", "", QStringLiteral("V\u00FDsledek :"), "XML :"}));

    // The upper box frames the check box and the database fields, the lower one the files
    // with their buttons.
    std::vector<QRect> groups;
    for (QWidget *pWnd : controls)
        if (qobject_cast<QGroupBox *>(pWnd))
            groups.push_back(pWnd->geometry());
    QCOMPARE(groups.size(), size_t(2));
    // The box of the files comes first in the order of the controls, so it is groups[0]. Swapping
    // the two in the template would swap these two names.
    const QRect upper = groups[1];
    const QRect lower = groups[0];
    for (int nId :
         {IDC_FROM_DATABASE, IDC_DSN, IDC_USER, IDC_PASSWORD, IDC_SQL, IDC_TABLE, IDC_DSN_LABEL,
          IDC_USER_LABEL, IDC_PASSWORD_LABEL, IDC_SQL_LABEL, IDC_TABLE_LABEL})
        QVERIFY(upper.contains(dlg.GetDlgItem(nId)->geometry()));
    for (int nId : {IDC_XML_FILE, IDC_XSLT_FILE, IDC_RESULT_FILE, IDC_XML_FILE_BROWSE,
                    IDC_XSLT_FILE_BROWSE, IDC_RESULT_FILE_BROWSE})
        QVERIFY(lower.contains(dlg.GetDlgItem(nId)->geometry()));
    // Each button sits on its field's row, right of it.
    for (int nId : {IDC_XML_FILE, IDC_XSLT_FILE, IDC_RESULT_FILE}) {
        const QRect field = dlg.GetDlgItem(nId)->geometry();
        // The id of a browse button is the field's id plus a fixed distance, the one between
        // IDC_XML_FILE and IDC_XML_FILE_BROWSE. The three fields and their three buttons must
        // therefore be numbered in the same order and with the same gaps in resource.h;
        // fileButtonsPickTheFiles counts on it too.
        const QRect button = dlg.GetDlgItem(nId + IDC_XML_FILE_BROWSE - IDC_XML_FILE)->geometry();
        QVERIFY(button.left() > field.right());
        // The centre of a QRect is a whole pixel, so two heights that differ by an odd number can
        // give centres one pixel apart.
        QVERIFY(qAbs(button.center().y() - field.center().y()) <= 1);
    }
    // The progress line is below the buttons.
    QVERIFY(dlg.GetDlgItem(IDC_PROGRESS)->geometry().top() >
            dlg.GetDlgItem(IDOK)->geometry().bottom());
    // A click on a field inside a group box reaches the field.
    CheckBox(dlg)->click();
    // The user field can take the focus here because the click on the check box has just enabled
    // it.
    QWidget *pUser = dlg.GetDlgItem(IDC_USER);
    pUser->setFocus(); // which brings its start into view where the controls scroll
    // childAt gives the topmost child at a point, so a group box stacked above its fields would be
    // returned in place of the field. The point lies 4 pixels inside the left edge, at half the
    // height, and is mapped to the dialog, whose coordinates childAt expects.
    QCOMPARE(dlg.childAt(pUser->mapTo(&dlg, QPoint(4, pUser->height() / 2))), pUser);
}

// The lists end with the name they start with, so the test also proves that the tab order closes
// into a ring. In file mode the disabled database fields are skipped, which leaves nine stops and
// the return to the first.
void TransportDlgTest::tabOrder_data() {
    QTest::addColumn<bool>("fromDatabase");
    QTest::addColumn<QStringList>("visits");
    const QStringList files{
        "IDC_XML_FILE",     "IDC_XML_FILE_BROWSE",    "IDC_XSLT_FILE", "IDC_XSLT_FILE_BROWSE",
        "IDC_RESULT_FILE",  "IDC_RESULT_FILE_BROWSE", "IDOK",          "IDCANCEL",
        "IDC_FROM_DATABASE"};
    QTest::newRow("file mode") << false << files + QStringList{"IDC_XML_FILE"};
    // IDC_TABLE follows the check box and not IDC_SQL, so the database fields are not one unbroken
    // run: four come before the files and one after them.
    QTest::newRow("database mode")
        << true
        << QStringList{"IDC_DSN", "IDC_USER", "IDC_PASSWORD", "IDC_SQL"} + files +
               QStringList{"IDC_TABLE", "IDC_DSN"};
}

void TransportDlgTest::tabOrder() {
    QFETCH(bool, fromDatabase);
    QFETCH(QStringList, visits);
    CTransportDlg dlg;
    QVERIFY(ShowDialog(dlg));
    if (fromDatabase)
        QTest::mouseClick(CheckBox(dlg), Qt::LeftButton);
    // The names in the rows are the object names of the controls, so the starting field is found
    // by name and the names visited can be compared as they are.
    dlg.findChild<QWidget *>(visits.first())->setFocus(Qt::TabFocusReason);
    QStringList visited{QApplication::focusWidget()->objectName()};
    for (int i = 1; i < visits.size(); ++i) {
        // The key goes to the widget that has the focus at that moment, as a real Tab would. For
        // the fifteen names of database mode this is done fourteen times.
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        visited << QApplication::focusWidget()->objectName();
    }
    QCOMPARE(visited, visits);
}

void TransportDlgTest::checkBoxSwitchesTheTenDatabaseControls_data() {
    QTest::addColumn<bool>("byKeyboard");
    QTest::newRow("mouse") << false;
    QTest::newRow("space bar") << true;
}

// Toggles the box three times: on, off and on again. Texts are typed while the fields are enabled,
// and they have to survive both the disabling and the enabling.
void TransportDlgTest::checkBoxSwitchesTheTenDatabaseControls() {
    QFETCH(bool, byKeyboard);
    CTransportDlg dlg;
    QVERIFY(ShowDialog(dlg));
    QCheckBox *pBox = CheckBox(dlg);
    const auto toggle = [&] {
        if (byKeyboard) {
            // The space bar acts on the widget with the focus, so the check box has to get it
            // first.
            pBox->setFocus(Qt::TabFocusReason);
            QTest::keyClick(pBox, Qt::Key_Space);
        } else {
            QTest::mouseClick(pBox, Qt::LeftButton);
        }
    };
    // Returns the name of the first control in the wrong state, or an empty string when all are
    // right. Comparing that with QString() puts the name of the control into the failure message,
    // which a bare bool could not do.
    const auto checkEnabled = [&](bool bDatabase) {
        for (QWidget *pWnd : dlg.GetControls()) {
            const bool bSwitched = kDatabaseIds.count(ControlId(pWnd)) != 0;
            if (pWnd->isEnabled() != (bSwitched ? bDatabase : true))
                return pWnd->objectName() + " " + GetWindowText(pWnd);
        }
        return QString();
    };

    toggle();
    QVERIFY(pBox->isChecked());
    QCOMPARE(checkEnabled(true), QString());
    QLineEdit *pUser = Edit(dlg, IDC_USER);
    QLineEdit *pPassword = Edit(dlg, IDC_PASSWORD);
    TypeText(pUser, QStringLiteral("\u010Dten\u00E1\u0159"));
    TypeText(pPassword, QStringLiteral("tajn\u00E9"));
    // The field shows something other than what was typed, while GetDlgItemText still gives the
    // real text, as the last comparison of this test shows.
    QVERIFY(!pPassword->displayText().contains(QStringLiteral("tajn")));
    const QStringList typed = FieldState(dlg);

    toggle();
    QVERIFY(!pBox->isChecked());
    QCOMPARE(checkEnabled(false), QString());
    // After switching off, the one difference allowed is the entry of the check box; the disabled
    // fields keep what was typed.
    QStringList expected = typed;
    expected.last() = QStringLiteral("clear");
    QCOMPARE(FieldState(dlg), expected);

    toggle();
    QCOMPARE(checkEnabled(true), QString());
    QCOMPARE(FieldState(dlg), typed);
    QCOMPARE(dlg.GetDlgItemText(IDC_PASSWORD), QStringLiteral("tajn\u00E9"));
}

// Covers the click on OK and both Enter keys, Key_Return of the main block and Key_Enter of the
// keypad, from two fields and from the check box. A key on the check box must start the transfer
// and leave the box as it was.
void TransportDlgTest::okInFileModeTransfersAndKeepsTheDialog_data() {
    QTest::addColumn<QString>("from");
    QTest::addColumn<int>("key"); // 0: a click on OK
    QTest::newRow("OK clicked") << "IDOK" << 0;
    QTest::newRow("Enter in the XML field") << "IDC_XML_FILE" << int(Qt::Key_Return);
    QTest::newRow("Enter in the result field") << "IDC_RESULT_FILE" << int(Qt::Key_Enter);
    QTest::newRow("Enter on the check box") << "IDC_FROM_DATABASE" << int(Qt::Key_Return);
}

// The starting files are copied into the work folder under the names that the fields hold at
// start, so no field has to be filled in. FieldState is taken before the first press and compared
// after each transfer.
void TransportDlgTest::okInFileModeTransfersAndKeepsTheDialog() {
    QFETCH(QString, from);
    QFETCH(int, key);
    CWorkFolder folder;
    folder.CopyExample(QStringLiteral("test.xml"));
    folder.CopyExample(QStringLiteral("test.xsl"));
    CTransportDlg dlg;
    QVERIFY(ShowDialog(dlg));
    const QStringList before = FieldState(dlg);
    QWidget *pFrom = dlg.findChild<QWidget *>(from);
    // Returns after the outcome box has been closed, because the box is modal and the answerer
    // closes it from within. The checks can follow straight on without waiting.
    const auto press = [&] {
        if (key) {
            pFrom->setFocus(Qt::TabFocusReason);
            QTest::keyClick(pFrom, Qt::Key(key));
        } else {
            QTest::mouseClick(pFrom, Qt::LeftButton);
        }
    };

    CModalAnswerer answerer;
    press();
    QCOMPARE(answerer.Seen().size(), size_t(1));
    const CModalAnswerer::CShown &shown = answerer.Seen()[0];
    QCOMPARE(shown.m_strText, kSuccess);
    QCOMPARE(shown.m_icon, QMessageBox::Warning);
    QCOMPARE(shown.m_strTitle, QCoreApplication::applicationName());
    QCOMPARE(shown.m_modality, Qt::ApplicationModal);
    // Kept as the measure for the second transfer, which has to turn the "stale" file back into
    // exactly these bytes.
    const QByteArray result = ReadBytes(folder.FilePath(QStringLiteral("test.htm")));
    // The stylesheet's HTML output writes letters outside ASCII as entities where HTML has one.
    QVERIFY2(result.contains(QStringLiteral("<h1>P\u0159ehled z&aacute;znam\u016F</h1>").toUtf8()),
             result.constData());
    QVERIFY(dlg.isVisible());
    QCOMPARE(FieldState(dlg), before);

    // A second OK is a second, complete transfer: it writes the result again.
    WriteBytes(folder.FilePath(QStringLiteral("test.htm")), "stale");
    press();
    QCOMPARE(answerer.Seen().size(), size_t(2));
    QCOMPARE(answerer.Seen()[1].m_strText, kSuccess);
    QCOMPARE(ReadBytes(folder.FilePath(QStringLiteral("test.htm"))), result);
    QVERIFY(dlg.isVisible());
    QCOMPARE(FieldState(dlg), before);
}

// Only the stylesheet is copied: test.xml has to come from the data source. Three transfers run in
// one dialog, a good one, a rejected one and a good one again, to show that a failure leaves
// nothing behind that would stop the next.
void TransportDlgTest::okInDatabaseModeTransfersAndKeepsTheDialog() {
    const QString strDsn = TestDataSourceName();
    CWorkFolder folder;
    folder.CopyExample(QStringLiteral("test.xsl"));
    CTransportDlg dlg;
    QVERIFY(ShowDialog(dlg));
    QTest::mouseClick(CheckBox(dlg), Qt::LeftButton);
    dlg.SetDlgItemText(IDC_DSN, strDsn);
    const QStringList before = FieldState(dlg);

    CModalAnswerer answerer;
    QTest::mouseClick(dlg.GetDlgItem(IDOK), Qt::LeftButton);
    QCOMPARE(answerer.Seen().size(), size_t(1));
    QCOMPARE(answerer.Seen()[0].m_strText, kSuccess);
    QCOMPARE(answerer.Seen()[0].m_icon, QMessageBox::Warning);
    QVERIFY(dlg.isVisible());
    QCOMPARE(FieldState(dlg), before);

    // The rows were saved as windows-1250 XML and transformed into the result.
    const QByteArray xml = ReadBytes(folder.FilePath(QStringLiteral("test.xml")));
    QVERIFY2(xml.startsWith("<?xml version=\"1.0\" encoding=\"windows-1250\""), xml.constData());
    QVERIFY2(xml.contains("<TEST><id>1</id><nazev>\x8Aroub</nazev></TEST>"), xml.constData());
    // The literal is split after \xF8 because a hex escape takes in all the hex digits that
    // follow: unsplit, the "eb" would be read as part of the escape.
    QVERIFY2(xml.contains("<nazev>H\xF8"
                          "eb\xEDk</nazev>"),
             xml.constData());
    const QByteArray result = ReadBytes(folder.FilePath(QStringLiteral("test.htm")));
    for (const QString &strCell : TestDataSourceHtmlCells())
        QVERIFY2(result.contains(strCell.toUtf8()), result.constData());

    // A statement the data source rejects ends that transfer with the driver's message; the
    // corrected statement works on the next OK, on a fresh connection.
    dlg.SetDlgItemText(IDC_SQL, QStringLiteral("SELECT * FROM NO_SUCH_TABLE"));
    QTest::mouseClick(dlg.GetDlgItem(IDOK), Qt::LeftButton);
    QCOMPARE(answerer.Seen().size(), size_t(2));
    // An error from the driver comes with the Critical icon, whereas refusals such as a missing
    // XML name or a statement that is not a SELECT come with Warning.
    QCOMPARE(answerer.Seen()[1].m_icon, QMessageBox::Critical);
    QVERIFY2(answerer.Seen()[1].m_strText.contains(QStringLiteral("no such table")),
             qPrintable(answerer.Seen()[1].m_strText));
    // Leading blanks and small letters are accepted in front of the check that a statement starts
    // with SELECT.
    dlg.SetDlgItemText(IDC_SQL, QStringLiteral("  select id FROM TEST"));
    QTest::mouseClick(dlg.GetDlgItem(IDOK), Qt::LeftButton);
    QCOMPARE(answerer.Seen().size(), size_t(3));
    QCOMPARE(answerer.Seen()[2].m_strText, kSuccess);
    // The statement asked for the id column alone, so the absence of "nazev" proves that test.xml
    // was written anew and is not left over from the first transfer.
    QVERIFY(!ReadBytes(folder.FilePath(QStringLiteral("test.xml"))).contains("nazev"));
}

// The rows change one or more fields from a state that would otherwise work. A result path of "."
// names the current folder itself, which cannot be written as a file. Where the driver manager or
// the driver adds words of its own, "exact" is false and a part of the message is enough.
void TransportDlgTest::failedTransferShowsOnlyItsMessage_data() {
    QTest::addColumn<bool>("fromDatabase");
    QTest::addColumn<QStringList>("fields"); // id=text pairs set before OK
    QTest::addColumn<int>("icon");
    QTest::addColumn<QString>("message");
    QTest::addColumn<bool>("exact"); // else the message holds this text
    // The column is declared as int, and QTest wants values of exactly the declared type, so the
    // icons are turned into int before they are streamed.
    const int warning = QMessageBox::Warning;
    const int critical = QMessageBox::Critical;
    QTest::newRow("no XML file named")
        << false << QStringList{"IDC_XML_FILE="} << warning
        << QStringLiteral("Nen\u00ED zad\u00E1n vstupn\u00ED XML soubor !!!") << true;
    QTest::newRow("XML file missing")
        << false << QStringList{"IDC_XML_FILE=missing.xml"} << warning
        << QStringLiteral(
               "Nepovedlo se vytvorit XML !!!\nChyba : [Nepovedlo otev\u0159\u00EDt XML !!!]")
        << true;
    // The trailing blank of this text belongs to it.
    QTest::newRow("result cannot be written")
        << false << QStringList{"IDC_RESULT_FILE=."} << warning
        << QStringLiteral("Nepovedlo se ulo\u017Eit trasformovan\u00E9 XML !!! ") << true;
    QTest::newRow("unknown data source") << true << QStringList{"IDC_DSN=NoSuchDsn"} << critical
                                         << QStringLiteral("Data source name not found") << false;
    // The box says what failed before the driver's words.
    QTest::newRow("unknown data source is named")
        << true << QStringList{"IDC_DSN=NoSuchDsn"} << critical
        << QStringLiteral("Chyba p\u0159i p\u0159ipojen\u00ED ke zdroji dat ODBC 'NoSuchDsn' "
                          "(zdroje dat se hledaj\u00ED v ")
        << false;
    QTest::newRow("statement the data source rejects")
        << true
        << QStringList{QStringLiteral("IDC_DSN=") + TestDataSourceName(),
                       "IDC_SQL=SELECT * FROM no_such_table"}
        << critical
        << QStringLiteral("Chyba p\u0159i prov\u00E1d\u011Bn\u00ED SQL p\u0159\u00EDkazu:\n"
                          "[SQLite]no such table: no_such_table")
        << false;
    // Even with no name, no user and no password the transfer goes as far as the connection, and
    // it is the driver manager that turns it down.
    QTest::newRow("empty connection fields")
        << true << QStringList{"IDC_DSN=", "IDC_USER=", "IDC_PASSWORD="} << critical
        << QStringLiteral("Data source name not found") << false;
    QTest::newRow("statement is not a SELECT")
        << true
        << QStringList{QStringLiteral("IDC_DSN=") + TestDataSourceName(),
                       "IDC_SQL=DELETE FROM TEST"}
        << warning
        << QStringLiteral(
               "SQL p\u0159\u00EDkaz mus\u00ED za\u010D\u00EDnat p\u0159\u00EDkazem SELECT!")
        << true;
}

void TransportDlgTest::failedTransferShowsOnlyItsMessage() {
    QFETCH(bool, fromDatabase);
    QFETCH(QStringList, fields);
    QFETCH(int, icon);
    QFETCH(QString, message);
    QFETCH(bool, exact);
    TestDataSourceName();
    CWorkFolder folder;
    folder.CopyExample(QStringLiteral("test.xml"));
    folder.CopyExample(QStringLiteral("test.xsl"));
    CTransportDlg dlg;
    QVERIFY(ShowDialog(dlg));
    if (fromDatabase)
        QTest::mouseClick(CheckBox(dlg), Qt::LeftButton);
    for (const QString &strField : fields) {
        // Splits at the first "=", so the text itself may contain more of them. "IDC_DSN=" gives
        // the id name and an empty text, which clears the field.
        const int at = strField.indexOf('=');
        SetWindowText(dlg.findChild<QWidget *>(strField.left(at)), strField.mid(at + 1));
    }
    const QStringList before = FieldState(dlg);

    CModalAnswerer answerer;
    QTest::mouseClick(dlg.GetDlgItem(IDOK), Qt::LeftButton);
    // Exactly one box: a failure is neither followed by the success message nor reported twice.
    QCOMPARE(answerer.Seen().size(), size_t(1));
    const CModalAnswerer::CShown &shown = answerer.Seen()[0];
    QCOMPARE(int(shown.m_icon), icon);
    QCOMPARE(shown.m_strTitle, QCoreApplication::applicationName());
    if (exact)
        QCOMPARE(shown.m_strText, message);
    else
        QVERIFY2(shown.m_strText.contains(message), qPrintable(shown.m_strText));
    QVERIFY(dlg.isVisible());
    QCOMPARE(FieldState(dlg), before);
    // None of the failures may leave a result file under its usual name.
    QVERIFY(!QFile::exists(folder.FilePath(QStringLiteral("test.htm"))));
}

// Both rows end in the same system error: a missing file and a missing folder on the way to a file
// each give ENOENT, so one expected ending serves for both.
void TransportDlgTest::failedFileIsNamedInTheDetails_data() {
    QTest::addColumn<int>("field");
    QTest::addColumn<QString>("path");
    QTest::addColumn<QString>("message");
    QTest::newRow("XML file missing")
        << IDC_XML_FILE << QStringLiteral("missing.xml")
        << QStringLiteral(
               "Nepovedlo se vytvorit XML !!!\nChyba : [Nepovedlo otev\u0159\u00EDt XML !!!]");
    QTest::newRow("result folder missing")
        << IDC_RESULT_FILE << QStringLiteral("nofolder/test.htm")
        << QStringLiteral("Nepovedlo se ulo\u017Eit trasformovan\u00E9 XML !!! ");
}

void TransportDlgTest::failedFileIsNamedInTheDetails() {
    QFETCH(int, field);
    QFETCH(QString, path);
    QFETCH(QString, message);
    CWorkFolder folder;
    folder.CopyExample(QStringLiteral("test.xml"));
    folder.CopyExample(QStringLiteral("test.xsl"));
    CTransportDlg dlg;
    QVERIFY(ShowDialog(dlg));
    // Remembered so that the second transfer can run with the field that worked, and succeed.
    const QString strInitial = dlg.GetDlgItemText(field);
    dlg.SetDlgItemText(field, path);

    CModalAnswerer answerer;
    QTest::mouseClick(dlg.GetDlgItem(IDOK), Qt::LeftButton);
    QCOMPARE(answerer.Seen().size(), size_t(1));
    QCOMPARE(answerer.Seen()[0].m_strText, message);
    QCOMPARE(answerer.Seen()[0].m_icon, QMessageBox::Warning);
    // The current folder as the system gives it, without symbolic links.
    QCOMPARE(answerer.Seen()[0].m_strDetailedText,
             QFileInfo(folder.Path()).canonicalFilePath() + '/' + path + QStringLiteral(": ") +
                 QString::fromLocal8Bit(std::strerror(ENOENT)));

    // The next transfer's box says nothing of the earlier failure.
    dlg.SetDlgItemText(field, strInitial);
    QTest::mouseClick(dlg.GetDlgItem(IDOK), Qt::LeftButton);
    QCOMPARE(answerer.Seen().size(), size_t(2));
    QCOMPARE(answerer.Seen()[1].m_strText, kSuccess);
    QCOMPARE(answerer.Seen()[1].m_strDetailedText, QString());
}

// The stylesheet transforms without an error but has something to say on the way. The transfer
// therefore counts as a success, and the notes go into the details of the success box.
void TransportDlgTest::stylesheetMessagesAreInTheDetails() {
    CWorkFolder folder;
    folder.CopyExample(QStringLiteral("test.xml"));
    folder.CopyExample(QStringLiteral("test.xsl"));
    WriteBytes(folder.FilePath(QStringLiteral("notes.xsl")),
               "<xsl:stylesheet version=\"1.0\" "
               "xmlns:xsl=\"http://www.w3.org/1999/XSL/Transform\">\n<xsl:template match=\"/\">"
               "<xsl:message>Cen\xC3\xADk je pr\xC3\xA1zdn\xC3\xBD</xsl:message>"
               "<xsl:copy-of select=\"document('chybi.xml')\"/></xsl:template>"
               "</xsl:stylesheet>");
    CTransportDlg dlg;
    QVERIFY(ShowDialog(dlg));
    dlg.SetDlgItemText(IDC_XSLT_FILE, QStringLiteral("notes.xsl"));

    CModalAnswerer answerer;
    QTest::mouseClick(dlg.GetDlgItem(IDOK), Qt::LeftButton);
    QCOMPARE(answerer.Seen().size(), size_t(1));
    QCOMPARE(answerer.Seen()[0].m_strText, kSuccess);
    // The message and the missing document's warnings, each naming the stylesheet's line.
    const QString strDetails = answerer.Seen()[0].m_strDetailedText;
    const QString strStylesheet = QFileInfo(folder.Path()).canonicalFilePath() + "/notes.xsl";
    QVERIFY2(strDetails.startsWith(QStringLiteral("XSLT message: Cen\u00EDk je pr\u00E1zdn\u00FD "
                                                  "(Occurred in entity '") +
                                   strStylesheet + "', at line 2"),
             qPrintable(strDetails));
    QVERIFY2(strDetails.contains(QFileInfo(folder.Path()).canonicalFilePath() + "/chybi.xml"),
             qPrintable(strDetails));

    // The next transfer's box has only its own.
    dlg.SetDlgItemText(IDC_XSLT_FILE, QStringLiteral("test.xsl"));
    QTest::mouseClick(dlg.GetDlgItem(IDOK), Qt::LeftButton);
    QCOMPARE(answerer.Seen().size(), size_t(2));
    QCOMPARE(answerer.Seen()[1].m_strText, kSuccess);
    QCOMPARE(answerer.Seen()[1].m_strDetailedText, QString());
}

// In these cases the message is the general one, and the details add what the user can do: which
// field is empty, or how to rewrite a query. The WITH row is written in small letters, so the hint
// must not depend on the case.
void TransportDlgTest::whatToFillInIsInTheDetails_data() {
    QTest::addColumn<bool>("fromDatabase");
    QTest::addColumn<QStringList>("fields"); // id=text pairs set before OK
    QTest::addColumn<QString>("message");
    QTest::addColumn<QString>("details");
    const QString strNoStylesheet = QStringLiteral(
        "Nepovedlo se transformovat XML !!!\nChyba : [Nepovedlo otev\u0159\u00EDt XSLT !!!]");
    const QString strEmptyField =
        QStringLiteral("pole \u201EXSLT soubor\u201C nen\u00ED vypln\u011Bno");
    QTest::newRow("no stylesheet, file mode")
        << false << QStringList{"IDC_XSLT_FILE="} << strNoStylesheet << strEmptyField;
    QTest::newRow("no stylesheet, database mode")
        << true << QStringList{"IDC_XSLT_FILE="} << strNoStylesheet << strEmptyField;
    QTest::newRow("WITH query")
        << true << QStringList{"IDC_SQL=with x AS (SELECT 1 AS id) SELECT id FROM x"}
        << QStringLiteral(
               "SQL p\u0159\u00EDkaz mus\u00ED za\u010D\u00EDnat p\u0159\u00EDkazem SELECT!")
        << QStringLiteral("dotaz s WITH napi\u0161te jako poddotaz: SELECT * FROM (WITH ...) t");
}

void TransportDlgTest::whatToFillInIsInTheDetails() {
    QFETCH(bool, fromDatabase);
    QFETCH(QStringList, fields);
    QFETCH(QString, message);
    QFETCH(QString, details);
    const QString strDsn = TestDataSourceName();
    CWorkFolder folder;
    folder.CopyExample(QStringLiteral("test.xml"));
    folder.CopyExample(QStringLiteral("test.xsl"));
    CTransportDlg dlg;
    QVERIFY(ShowDialog(dlg));
    if (fromDatabase) {
        QTest::mouseClick(CheckBox(dlg), Qt::LeftButton);
        // The data source is a working one, so that a failure comes from the field under test and
        // not from the connection.
        dlg.SetDlgItemText(IDC_DSN, strDsn);
    }
    for (const QString &strField : fields) {
        const int at = strField.indexOf('=');
        SetWindowText(dlg.findChild<QWidget *>(strField.left(at)), strField.mid(at + 1));
    }

    CModalAnswerer answerer;
    QTest::mouseClick(dlg.GetDlgItem(IDOK), Qt::LeftButton);
    QCOMPARE(answerer.Seen().size(), size_t(1));
    QCOMPARE(answerer.Seen()[0].m_icon, QMessageBox::Warning);
    QCOMPARE(answerer.Seen()[0].m_strText, message);
    QCOMPARE(answerer.Seen()[0].m_strDetailedText, details);
    QVERIFY(!QFile::exists(folder.FilePath(QStringLiteral("test.htm"))));
}

// DoModal holds up this function, so the work happens in the callback. It is called first for the
// dialog itself and then, nested, for each outcome box. The results go into variables and are
// checked after DoModal, since a failed QVERIFY in a lambda would only leave the lambda.
void TransportDlgTest::okNeverEndsTheModalDialog() {
    CWorkFolder folder;
    folder.CopyExample(QStringLiteral("test.xml"));
    folder.CopyExample(QStringLiteral("test.xsl"));
    CTransportDlg dlg;
    int nTransfers = 0;
    bool bOpenAfterOk = false;
    CModalAnswerer answerer([&](QWidget *pModal) {
        // A nested call for an outcome box: it is closed here, which lets the click or the key
        // press further down return.
        if (pModal != &dlg)
            return CModalAnswerer::CloseWithDefault(pModal);
        QTest::mouseClick(dlg.GetDlgItem(IDOK), Qt::LeftButton);
        QTest::keyClick(dlg.GetDlgItem(IDC_XSLT_FILE), Qt::Key_Return);
        // Seen holds the main dialog as well as the outcome boxes. After two transfers it has
        // three entries, and 3 - 1 = 2.
        nTransfers = int(answerer.Seen().size()) - 1;
        bOpenAfterOk = dlg.isVisible();
        // Esc is what finally ends DoModal. Without it the dialog would stay open and the test
        // would hang.
        QTest::keyClick(&dlg, Qt::Key_Escape);
    });
    QCOMPARE(dlg.DoModal(), IDCANCEL);
    QCOMPARE(nTransfers, 2);
    QVERIFY(bOpenAfterOk);
}

void TransportDlgTest::dialogEnds_data() {
    QTest::addColumn<QString>("how");
    QTest::newRow("Storno") << "Storno";
    QTest::newRow("Esc in a field") << "Esc";
    QTest::newRow("close button or Alt+F4") << "close";
    QTest::newRow("menu's close item") << "menu";
}

// Whatever the way out, DoModal gives IDCANCEL. A single entry in Seen, the dialog itself, proves
// that no question is asked before it closes.
void TransportDlgTest::dialogEnds() {
    QFETCH(QString, how);
    CTransportDlg dlg;
    CModalAnswerer answerer([&](QWidget *) {
        if (how == "Storno")
            QTest::mouseClick(dlg.GetDlgItem(IDCANCEL), Qt::LeftButton);
        else if (how == "Esc")
            QTest::keyClick(dlg.GetDlgItem(IDC_XML_FILE), Qt::Key_Escape);
        else if (how == "close")
            dlg.close(); // what the window manager does for both
        else
            dlg.GetSystemMenu()->actions().first()->trigger();
    });
    QCOMPARE(dlg.DoModal(), IDCANCEL);
    QVERIFY(!dlg.isVisible());
    QCOMPARE(answerer.Seen().size(), size_t(1));
}

// The about item and the separator above it are the last two entries of the menu. The menu is
// brought up by an event sent to the background, and the item is chosen from the keyboard.
void TransportDlgTest::systemMenuOpensTheAboutBox() {
    CTransportDlg dlg;
    QVERIFY(ShowDialog(dlg));
    const QStringList before = FieldState(dlg);
    const QList<QAction *> actions = dlg.GetSystemMenu()->actions();
    QVERIFY(actions.size() >= 2);
    QVERIFY(actions[actions.size() - 2]->isSeparator());
    QCOMPARE(actions.last()->text(), QStringLiteral("&About Ubix..."));

    // A right click on the dialog brings up the menu; its last item opens the about box.
    CModalAnswerer answerer;
    // An open menu can hold up the sendEvent call below, so the key press is put into the queue
    // beforehand and takes place once the event loop runs with the menu open.
    QTimer::singleShot(0, [&] {
        auto *pMenu = qobject_cast<QMenu *>(QApplication::activePopupWidget());
        QVERIFY(pMenu);
        pMenu->setActiveAction(pMenu->actions().last());
        QTest::keyClick(pMenu, Qt::Key_Return);
    });
    // The click lands on the dialog's background, below every control.
    QWidget *pSurface = dlg.GetControls()[0]->parentWidget();
    // Three pixels above the lower edge of the surface, halfway across. The loop below proves that
    // no control covers this point.
    const QPoint bottom(pSurface->width() / 2, pSurface->height() - 3);
    qobject_cast<QScrollArea *>(pSurface->parentWidget()->parentWidget())
        ->ensureVisible(bottom.x(), bottom.y(), 1, 1);
    // Mapped after ensureVisible, because scrolling moves the surface and with it the point's
    // place in the dialog.
    const QPoint at = pSurface->mapTo(&dlg, bottom);
    QWidget *pAt = dlg.childAt(at);
    QVERIFY(pAt);
    // The widget hit may be neither a control nor a part inside one, such as the line edit of the
    // combo box; a control could answer a right click with a menu of its own.
    for (QWidget *pWnd : dlg.GetControls())
        QVERIFY(pWnd != pAt && !pWnd->isAncestorOf(pAt));
    // The event carries the position twice: relative to the widget that receives it and relative
    // to the screen.
    QContextMenuEvent event(QContextMenuEvent::Mouse, pAt->mapFrom(&dlg, at), dlg.mapToGlobal(at));
    QApplication::sendEvent(pAt, &event);

    QCOMPARE(answerer.Seen().size(), size_t(1));
    QCOMPARE(answerer.Seen()[0].m_strClass, QStringLiteral("CAboutDlg"));
    QCOMPARE(answerer.Seen()[0].m_strTitle, QStringLiteral("About Ubix"));
    QVERIFY(dlg.isVisible());
    QCOMPARE(FieldState(dlg), before);
}

// A command selects the about box whatever its low four bits are, as is usual for system commands,
// where Windows uses those bits itself. Commands with another value above them must open nothing.
void TransportDlgTest::systemCommands_data() {
    QTest::addColumn<unsigned>("command");
    QTest::addColumn<bool>("opensAbout");
    QTest::newRow("IDM_ABOUTBOX") << unsigned(IDM_ABOUTBOX) << true;
    QTest::newRow("with low bits 0x1") << unsigned(IDM_ABOUTBOX | 0x1) << true;
    QTest::newRow("with low bits 0xF") << unsigned(IDM_ABOUTBOX | 0xF) << true;
    QTest::newRow("0x0020") << 0x0020u << false;
    QTest::newRow("0x0000") << 0x0000u << false;
}

void TransportDlgTest::systemCommands() {
    QFETCH(unsigned, command);
    QFETCH(bool, opensAbout);
    CTransportDlg dlg;
    QVERIFY(ShowDialog(dlg));
    CModalAnswerer answerer;
    dlg.OnSysCommand(command);
    QCOMPARE(answerer.Seen().size(), size_t(opensAbout ? 1 : 0));
    QVERIFY(dlg.isVisible());
    dlg.close();
}

// The callback is nested for the second half of the test: the about box is up, F1 in it brings a
// help box, that box is closed by a further call, and Esc then closes the about box.
void TransportDlgTest::f1ShowsHelpInEitherDialog() {
    CTransportDlg dlg;
    QVERIFY(ShowDialog(dlg));
    const QStringList before = FieldState(dlg);
    CModalAnswerer answerer([](QWidget *pModal) {
        if (qobject_cast<CAboutDlg *>(pModal)) {
            QTest::keyClick(pModal, Qt::Key_F1);
            QTest::keyClick(pModal, Qt::Key_Escape);
        } else {
            CModalAnswerer::CloseWithDefault(pModal);
        }
    });
    QTest::keyClick(dlg.GetDlgItem(IDC_XML_FILE), Qt::Key_F1);
    dlg.OnSysCommand(IDM_ABOUTBOX);

    QCOMPARE(answerer.Seen().size(), size_t(3));
    // Windows are listed in the order in which they appear: help over the main dialog, the about
    // box, help over the about box. Entries 0 and 2 are thus the two help boxes.
    for (size_t i : {size_t(0), size_t(2)}) {
        QCOMPARE(answerer.Seen()[i].m_icon, QMessageBox::Information);
        QCOMPARE(answerer.Seen()[i].m_strText, QString::fromUtf8(kHelpText));
        QCOMPARE(answerer.Seen()[i].m_strTitle, QCoreApplication::applicationName());
    }
    QCOMPARE(answerer.Seen()[1].m_strClass, QStringLiteral("CAboutDlg"));
    QCOMPARE(FieldState(dlg), before);
    QVERIFY(dlg.isVisible());
    dlg.close();
}

// The mode decides what the XML button does: in file mode the file is read, so an open dialog
// appears; in database mode it is written, so a save dialog appears. The stylesheet is opened and
// the result saved in the modes tried here.
void TransportDlgTest::fileButtonsPickTheFiles_data() {
    QTest::addColumn<int>("field");
    QTest::addColumn<bool>("fromDatabase");
    QTest::addColumn<bool>("save");    // else open
    QTest::addColumn<QString>("pick"); // empty: the dialog is cancelled
    QTest::newRow("XML file to transform") << IDC_XML_FILE << false << false << "data/in.xml";
    QTest::newRow("XML file to save") << IDC_XML_FILE << true << true << "data/new.xml";
    QTest::newRow("stylesheet") << IDC_XSLT_FILE << false << false << "data/style.xsl";
    QTest::newRow("stylesheet in database mode")
        << IDC_XSLT_FILE << true << false << "data/style.xsl";
    QTest::newRow("result") << IDC_RESULT_FILE << false << true << "data/out.htm";
    QTest::newRow("cancelled") << IDC_RESULT_FILE << false << true << "";
}

void TransportDlgTest::fileButtonsPickTheFiles() {
    QFETCH(int, field);
    QFETCH(bool, fromDatabase);
    QFETCH(bool, save);
    QFETCH(QString, pick);
    CWorkFolder folder;
    QDir(folder.Path()).mkdir(QStringLiteral("data"));
    // Files picked for opening have to exist. Those picked for saving do not, so no question about
    // replacing a file comes up and one modal window is all there is.
    for (const char *pszName : {"data/in.xml", "data/style.xsl"})
        WriteBytes(folder.FilePath(QString::fromLatin1(pszName)), "<x/>");
    CTransportDlg dlg;
    QVERIFY(ShowDialog(dlg));
    if (fromDatabase)
        QTest::mouseClick(CheckBox(dlg), Qt::LeftButton);
    // The dialog opens where the field's file is; a relative path counts from the current
    // folder.
    dlg.SetDlgItemText(field, QStringLiteral("data/start.txt"));
    const QStringList before = FieldState(dlg);

    QFileDialog::AcceptMode mode = QFileDialog::AcceptOpen;
    // Stays empty if no file dialog appears, so the comparison with the data folder below cannot
    // pass by accident.
    QString strDirectory;
    CModalAnswerer answerer([&](QWidget *pModal) {
        auto *pFiles = qobject_cast<QFileDialog *>(pModal);
        if (!pFiles)
            return CModalAnswerer::CloseWithDefault(pModal);
        mode = pFiles->acceptMode();
        strDirectory = pFiles->directory().absolutePath();
        if (pick.isEmpty()) {
            pFiles->reject();
        } else {
            // Typed into its name field, as the user would.
            auto *pName = pFiles->findChild<QLineEdit *>(QStringLiteral("fileNameEdit"));
            QVERIFY(pName);
            pName->setText(folder.FilePath(pick));
            // Called by name through the meta-object because accept is protected in QFileDialog.
            QMetaObject::invokeMethod(pFiles, "accept"); // what its Open or Save button does
        }
    });
    // The button comes right after its field in the tab order, and Space presses it.
    QWidget *pButton = dlg.GetDlgItem(field + IDC_XML_FILE_BROWSE - IDC_XML_FILE);
    QCOMPARE(dlg.GetDlgItem(field)->nextInFocusChain(), pButton);
    pButton->setFocus(Qt::TabFocusReason);
    QTest::keyClick(pButton, Qt::Key_Space);

    QCOMPARE(answerer.Seen().size(), size_t(1));
    QCOMPARE(answerer.Seen()[0].m_strClass, QStringLiteral("QFileDialog"));
    QCOMPARE(mode, save ? QFileDialog::AcceptSave : QFileDialog::AcceptOpen);
    QCOMPARE(strDirectory, QDir(folder.FilePath(QStringLiteral("data"))).absolutePath());
    // Starts from the fields as they were, so a cancelled dialog has to leave "data/start.txt" in
    // place. After a pick, one entry changes: for IDC_RESULT_FILE it is entry 7, which becomes the
    // absolute path that was picked.
    QStringList expected = before;
    if (!pick.isEmpty())
        expected[std::find(std::begin(kFieldIds), std::end(kFieldIds), field) -
                 std::begin(kFieldIds)] = folder.FilePath(pick);
    QCOMPARE(FieldState(dlg), expected);
    dlg.close();
}

// Looks at the list first, then transfers with a name picked from it, and last with a typed name
// that is not in it.
void TransportDlgTest::dataSourceListOffersWhatTheDriverManagerKnows() {
    const QString strUser = TestDataSourceName();
    const QString strSystem = TestSystemDataSourceName();
    CWorkFolder folder;
    folder.CopyExample(QStringLiteral("test.xsl"));
    CTransportDlg dlg;
    QVERIFY(ShowDialog(dlg));
    auto *pDsn = qobject_cast<QComboBox *>(dlg.GetDlgItem(IDC_DSN));
    QVERIFY(pDsn && pDsn->isEditable());
    QStringList items;
    for (int i = 0; i < pDsn->count(); ++i)
        items << pDsn->itemText(i);
    // The user's data sources come first, then the system's.
    QCOMPARE(items, (QStringList{strUser, strSystem}));
    // Filling the list must not put its first entry into the field: the starting text stays.
    QCOMPARE(dlg.GetDlgItemText(IDC_DSN), QStringLiteral("TEST"));
    QTest::mouseClick(CheckBox(dlg), Qt::LeftButton);

    // A name picked from the list is the field's text, and the transfer connects to it.
    pDsn->setCurrentIndex(1);
    QCOMPARE(dlg.GetDlgItemText(IDC_DSN), strSystem);
    CModalAnswerer answerer;
    QTest::mouseClick(dlg.GetDlgItem(IDOK), Qt::LeftButton);
    QCOMPARE(answerer.Seen().size(), size_t(1));
    QCOMPARE(answerer.Seen()[0].m_strText, kSuccess);

    // Typed text wins: it is not completed from the list, and Enter in the field runs the
    // transfer with exactly what was typed.
    pDsn->lineEdit()->clear();
    // The name of a real data source without its last letter. Completion from the list would add
    // that letter again and the connection would succeed, so the error that the test expects
    // proves that the text was left alone.
    const QString strTyped = strUser.chopped(1);
    TypeText(pDsn->lineEdit(), strTyped);
    QCOMPARE(dlg.GetDlgItemText(IDC_DSN), strTyped);
    QTest::keyClick(pDsn->lineEdit(), Qt::Key_Return);
    QCOMPARE(answerer.Seen().size(), size_t(2));
    QVERIFY2(answerer.Seen()[1].m_strText.contains(QStringLiteral("Data source name not found")),
             qPrintable(answerer.Seen()[1].m_strText));
    QCOMPARE(dlg.GetDlgItemText(IDC_DSN), strTyped);
    // An editable QComboBox by default adds typed text to its list on Enter; here the list has to
    // stay at its two entries.
    QCOMPARE(pDsn->count(), 2);
    dlg.close();
}

// A row of controls appears for a file that this transfer has written. An empty name means that
// the file is not written, and the transfer still succeeds.
void TransportDlgTest::writtenFilesAreShownAfterASuccess_data() {
    QTest::addColumn<bool>("fromDatabase");
    QTest::addColumn<QString>("result");
    QTest::addColumn<QString>("xml");
    QTest::addColumn<bool>("resultShown");
    QTest::addColumn<bool>("xmlShown");
    // In file mode the XML file is what was read, not written.
    QTest::newRow("file mode") << false << "test.htm"
                               << "test.xml" << true << false;
    QTest::newRow("database mode, in a subfolder") << true << "out/r.htm"
                                                   << "out/d.xml" << true << true;
    QTest::newRow("database mode, XML not saved") << true << "test.htm"
                                                  << "" << true << false;
    QTest::newRow("result not written") << true << ""
                                        << "test.xml" << false << true;
    // The device can be written to but is not a regular file, so there is nothing to show or open.
    QTest::newRow("result into a device") << false << "/dev/null"
                                          << "test.xml" << false << false;
}

void TransportDlgTest::writtenFilesAreShownAfterASuccess() {
    QFETCH(bool, fromDatabase);
    QFETCH(QString, result);
    QFETCH(QString, xml);
    QFETCH(bool, resultShown);
    QFETCH(bool, xmlShown);
    const QString strDsn = TestDataSourceName();
    CWorkFolder folder;
    folder.CopyExample(QStringLiteral("test.xml"));
    folder.CopyExample(QStringLiteral("test.xsl"));
    QDir(folder.Path()).mkdir(QStringLiteral("out"));
    CTransportDlg dlg;
    QVERIFY(ShowDialog(dlg));
    if (fromDatabase) {
        QTest::mouseClick(CheckBox(dlg), Qt::LeftButton);
        dlg.SetDlgItemText(IDC_DSN, strDsn);
    }
    dlg.SetDlgItemText(IDC_RESULT_FILE, result);
    dlg.SetDlgItemText(IDC_XML_FILE, xml);
    const QStringList before = FieldState(dlg);

    // One line of the dialog that shows a written file. The order in m_ids matters: the test
    // presses entry 2 to open the file and entry 3 to open its folder.
    struct CRow {
        int m_nPathId;
        QList<int> m_ids; // the label, the path, the two buttons
        bool m_bShown;
        QString m_strPath;
    };
    const QString strFolder = QFileInfo(folder.Path()).canonicalFilePath();
    // Gives the path that the dialog should show: "out/r.htm" becomes the work folder plus
    // "/out/r.htm", and a name that starts with "/" stays as it is.
    const auto absolute = [&](const QString &strName) {
        return strName.startsWith('/') ? strName : strFolder + '/' + strName;
    };
    const CRow rows[] = {
        {IDC_RESULT_PATH,
         {IDC_RESULT_PATH_LABEL, IDC_RESULT_PATH, IDC_RESULT_OPEN, IDC_RESULT_FOLDER},
         resultShown,
         absolute(result)},
        {IDC_XML_PATH,
         {IDC_XML_PATH_LABEL, IDC_XML_PATH, IDC_XML_OPEN, IDC_XML_FOLDER},
         xmlShown,
         absolute(xml)},
    };
    // Which of the controls can be seen: "+" for each one shown, "-" for each one hidden.
    const auto visibility = [&] {
        // Eight signs, four for the result and then four for the XML file. With the result alone
        // shown, the string is "++++----".
        QString strSeen;
        for (const CRow &row : rows)
            for (int nId : row.m_ids)
                strSeen += dlg.GetDlgItem(nId)->isVisible() ? '+' : '-';
        return strSeen;
    };
    QCOMPARE(visibility(), QStringLiteral("--------"));

    // The outcome box comes first, as ever; the files show once it is closed.
    QString strWhileBox;
    CModalAnswerer answerer([&](QWidget *pModal) {
        // Taken while the outcome box is still open, to be compared with the state after it has
        // closed.
        strWhileBox = visibility();
        CModalAnswerer::CloseWithDefault(pModal);
    });
    QTest::mouseClick(dlg.GetDlgItem(IDOK), Qt::LeftButton);
    QCOMPARE(answerer.Seen().size(), size_t(1));
    QCOMPARE(answerer.Seen()[0].m_strText, kSuccess);
    QCOMPARE(strWhileBox, QStringLiteral("--------"));
    QString strExpected;
    for (const CRow &row : rows)
        strExpected += QString(4, row.m_bShown ? '+' : '-');
    QCOMPARE(visibility(), strExpected);
    QCOMPARE(FieldState(dlg), before);

    for (const CRow &row : rows) {
        if (!row.m_bShown)
            continue;
        QCOMPARE(dlg.GetDlgItemText(row.m_nPathId), row.m_strPath);
        QVERIFY(QFileInfo(row.m_strPath).isFile());
        // The path can be selected and copied but not changed, so the buttons beside it and the
        // text stay in step.
        QVERIFY(Edit(dlg, row.m_nPathId)->isReadOnly());
        // Each button hands the file, or its folder, to the desktop's opener, which opens it
        // without a word from the dialog.
        CFakeOpener opener(CFakeOpener::kRecord);
        QTest::mouseClick(dlg.GetDlgItem(row.m_ids[2]), Qt::LeftButton);
        // Waiting for the first opener before the second click fixes the order of the two lines in
        // "opened": the file, then its folder. Two openers at once could write them the other way
        // round.
        QVERIFY(OpenersEnded(dlg));
        QTest::mouseClick(dlg.GetDlgItem(row.m_ids[3]), Qt::LeftButton);
        QVERIFY(OpenersEnded(dlg));
        QCOMPARE(QString::fromLocal8Bit(ReadBytes(opener.FilePath(QStringLiteral("opened")))),
                 row.m_strPath + '\n' + QFileInfo(row.m_strPath).path() + '\n');
        // Still the one outcome box: an opener that succeeds brings up nothing.
        QCOMPARE(answerer.Seen().size(), size_t(1));
    }

    // A failed transfer shows no files: not even those of the transfer before it.
    const size_t nShown = answerer.Seen().size();
    dlg.SetDlgItemText(IDC_XSLT_FILE, QStringLiteral("missing.xsl"));
    QTest::mouseClick(dlg.GetDlgItem(IDOK), Qt::LeftButton);
    QCOMPARE(answerer.Seen().size(), nShown + 1);
    QVERIFY(answerer.Seen().back().m_strText != kSuccess);
    QCOMPARE(visibility(), QStringLiteral("--------"));
    dlg.close();
}

// The rows differ in where the explanation goes. A program that is missing is named in the text of
// the box, under the path; what a program said or how it ended goes into the details. "%1" in a
// detail stands for the file or folder that was to be opened.
void TransportDlgTest::openButtonsSayWhatFailed_data() {
    QTest::addColumn<QByteArray>("script"); // none: no opener at all
    QTest::addColumn<bool>("folder");
    QTest::addColumn<QString>("why");    // the line under the path
    QTest::addColumn<QString>("detail"); // "*" for any
    const QString strMissing =
        QStringLiteral("Chyb\u00ED program xdg-open (bal\u00EDk xdg-utils).");
    // As xdg-open says it on a desktop with no application for the file: each way it tried,
    // then the line that sums it up.
    const QByteArray noMethod =
        "for b in www-browser lynx; do echo \"xdg-open: 882: $b: not found\" >&2; "
        "done\necho \"xdg-open: no method available for opening '$1'\" >&2\n"
        "exit 3";
    QTest::newRow("no opener") << QByteArray() << false << strMissing << "";
    QTest::newRow("no opener, folder") << QByteArray() << true << strMissing << "";
    QTest::newRow("no application") << noMethod << false << ""
                                    << "xdg-open: no method available for opening '%1'";
    QTest::newRow("no application, folder") << noMethod << true << ""
                                            << "xdg-open: no method available for opening '%1'";
    // With no output to quote, the exit code itself is reported, here 4.
    QTest::newRow("failure without a word")
        << QByteArray("exit 4") << false << ""
        << QStringLiteral("xdg-open skon\u010Dil s k\u00F3dem 4.");
    // The shell kills itself, so there is neither output nor an exit code. The wording for that is
    // left open: the details just must not be empty.
    QTest::newRow("opener killed") << QByteArray("kill -KILL $$") << false << ""
                                   << "*";
}

void TransportDlgTest::openButtonsSayWhatFailed() {
    QFETCH(QByteArray, script);
    QFETCH(bool, folder);
    QFETCH(QString, why);
    QFETCH(QString, detail);
    CWorkFolder work;
    work.CopyExample(QStringLiteral("test.xml"));
    work.CopyExample(QStringLiteral("test.xsl"));
    CTransportDlg dlg;
    QVERIFY(ShowDialog(dlg));
    CModalAnswerer answerer;
    QTest::mouseClick(dlg.GetDlgItem(IDOK), Qt::LeftButton);
    QCOMPARE(answerer.Seen().size(), size_t(1));
    QCOMPARE(answerer.Seen()[0].m_strText, kSuccess);

    const QString strFile = QFileInfo(work.Path()).canonicalFilePath() + "/test.htm";
    // The folder button hands over the folder of the result, the other button the result itself;
    // the box has to name the one that was asked for.
    const QString strTarget = folder ? QFileInfo(strFile).path() : strFile;
    CFakeOpener opener(script);
    QTest::mouseClick(dlg.GetDlgItem(folder ? IDC_RESULT_FOLDER : IDC_RESULT_OPEN), Qt::LeftButton);
    // The failure is known when the opener has ended, some time after the click has returned, so
    // the test waits for the box while events are handled.
    QTRY_COMPARE(answerer.Seen().size(), size_t(2));
    QVERIFY(OpenersEnded(dlg));
    const CModalAnswerer::CShown &box = answerer.Seen()[1];
    QCOMPARE(box.m_icon, QMessageBox::Warning);
    QString strText = QStringLiteral("Nepoda\u0159ilo se otev\u0159\u00EDt:\n") + strTarget;
    if (!why.isEmpty())
        strText += '\n' + why;
    QCOMPARE(box.m_strText, strText);
    if (detail == QStringLiteral("*"))
        QVERIFY(!box.m_strDetailedText.isEmpty());
    else
        QCOMPARE(box.m_strDetailedText, detail.contains("%1") ? detail.arg(strTarget) : detail);
    // The dialog goes on as before: the next opener opens.
    CFakeOpener working(CFakeOpener::kRecord);
    QTest::mouseClick(dlg.GetDlgItem(IDC_RESULT_OPEN), Qt::LeftButton);
    QVERIFY(OpenersEnded(dlg));
    QCOMPARE(ReadBytes(working.FilePath(QStringLiteral("opened"))), strFile.toLocal8Bit() + '\n');
    // No further box: the second opener worked.
    QCOMPARE(answerer.Seen().size(), size_t(2));
    dlg.close();
}

void TransportDlgTest::openerOutlivesTheDialog() {
    // An opener may wait for the application it started; closing the program ends neither.
    CWorkFolder work;
    work.CopyExample(QStringLiteral("test.xml"));
    work.CopyExample(QStringLiteral("test.xsl"));
    // The script waits for the file "go" and then records the path. That gives the test control
    // over when the opener ends. /bin/sleep is given in full because PATH leads to the fake folder
    // alone.
    CFakeOpener opener(QByteArray("while [ ! -e @DIR@/go ]; do /bin/sleep 0.05; done\n") +
                       CFakeOpener::kRecord);
    {
        // The inner scope destroys the dialog while the script is still waiting. The fake opener
        // lives outside it, because its folder has to hold "go" and "opened" until the end.
        CTransportDlg dlg;
        QVERIFY(ShowDialog(dlg));
        CModalAnswerer answerer;
        QTest::mouseClick(dlg.GetDlgItem(IDOK), Qt::LeftButton);
        QCOMPARE(answerer.Seen().size(), size_t(1));
        QTest::mouseClick(dlg.GetDlgItem(IDC_RESULT_OPEN), Qt::LeftButton);
        // Proves that the opener is still running when the dialog closes; otherwise the test would
        // say nothing about outliving it.
        QCOMPARE(dlg.findChildren<QProcess *>().size(), 1);
        dlg.close();
    }
    // Lets the script go on, now that the dialog is gone. Had the process ended with the dialog,
    // "opened" would never be written and the wait below would run out.
    WriteBytes(opener.FilePath(QStringLiteral("go")), {});
    const QString strOpened = opener.FilePath(QStringLiteral("opened"));
    QTRY_COMPARE(ReadBytes(strOpened),
                 (QFileInfo(work.Path()).canonicalFilePath() + "/test.htm\n").toLocal8Bit());
}

// The checks hold for any screen size, so the test can be run on small and large screens. The line
// it logs tells which of the cases applied.
void TransportDlgTest::dialogKeepsToTheScreen() {
    // On any screen the frame lies inside the screen's free area; where the controls do not
    // fit, they scroll, and each one that the keyboard reaches comes into view.
    CWorkFolder work;
    work.CopyExample(QStringLiteral("test.xml"));
    work.CopyExample(QStringLiteral("test.xsl"));
    CTransportDlg dlg;
    QVERIFY(ShowDialog(dlg));
    const QRect area = dlg.screen()->availableGeometry();
    const QWidget *pSurface = dlg.GetControls()[0]->parentWidget();
    qInfo("screen %dx%d at scale %g, frame %d,%d %dx%d, controls %dx%d", area.width(),
          area.height(), dlg.devicePixelRatioF(), dlg.frameGeometry().x(), dlg.frameGeometry().y(),
          dlg.frameGeometry().width(), dlg.frameGeometry().height(), pSurface->width(),
          pSurface->height());
    QVERIFY(area.contains(dlg.frameGeometry()));
    // The surface sits in the viewport of the scroll area, so the scroll area is two parents up.
    auto *pScroll = qobject_cast<QScrollArea *>(pSurface->parentWidget()->parentWidget());
    QVERIFY(pScroll);
    // The dialog has the controls' size where that fits, and no scroll bars; else it takes
    // all the room there is in the direction that does not fit, and scrolls only where the
    // controls do not fit beside the bars.
    const QSize room = area.size().shrunkBy(dlg.windowHandle()->frameMargins());
    const QSize view = pScroll->viewport()->size();
    // A visible bar narrows the viewport in the other direction, so the comparison is with the
    // viewport's size as it is now and not with that of the dialog.
    QCOMPARE(pScroll->verticalScrollBar()->isVisible(), pSurface->height() > view.height());
    QCOMPARE(pScroll->horizontalScrollBar()->isVisible(), pSurface->width() > view.width());
    if (pSurface->width() <= room.width() && pSurface->height() <= room.height())
        QCOMPARE(dlg.size(), pSurface->size());
    if (pSurface->height() > room.height())
        QCOMPARE(dlg.height(), room.height());
    if (pSurface->width() > room.width())
        QCOMPARE(dlg.width(), room.width());

    // Whether a control can be seen whole in the dialog.
    const auto inView = [&](const QWidget *pWnd) {
        return pScroll->viewport()->rect().contains(
            QRect(pWnd->mapTo(pScroll->viewport(), QPoint()), pWnd->size()));
    };
    QStringList hidden;
    // Database mode enables the database fields, so the round of Tab presses reaches them as well.
    CheckBox(dlg)->click();
    // One Tab for each control is at least a full round, since the keyboard stops at no more
    // places than there are controls. The names of those out of view are collected, so a failure
    // lists them all at once.
    for (size_t i = 0; i < dlg.GetControls().size(); ++i) {
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        if (!inView(QApplication::focusWidget()))
            hidden << QApplication::focusWidget()->objectName();
    }
    QCOMPARE(hidden, QStringList());
    // After a transfer the result's row is in view with the OK button, which has the focus.
    CheckBox(dlg)->click();
    CModalAnswerer answerer;
    QTest::mouseClick(dlg.GetDlgItem(IDOK), Qt::LeftButton);
    QCOMPARE(answerer.Seen().size(), size_t(1));
    QCOMPARE(answerer.Seen()[0].m_strText, kSuccess);
    // The focus stays on OK, so the view has to hold both the button and the new row; scrolling to
    // the row alone could push the button out.
    QCOMPARE(dlg.focusWidget(), dlg.GetDlgItem(IDOK));
    QVERIFY(inView(dlg.GetDlgItem(IDOK)));
    QVERIFY(inView(dlg.GetDlgItem(IDC_RESULT_OPEN)));
    dlg.close();
}

// The application object comes before the test object and outlives it, since widgets need a
// QApplication. Its event loop is not started here: QTest and the modal windows handle the events.
// qExec gives the number of failed tests, which makes the exit code 0 when all pass.
int main(int argc, char **argv) {
    // Qt's own file dialog, which the tests can drive, whatever the desktop offers.
    QCoreApplication::setAttribute(Qt::AA_DontUseNativeDialogs);
    CTransportApp app(argc, argv);
    SetUpLocale();
    TransportDlgTest test;
    return QTest::qExec(&test, argc, argv);
}

#include "TransportDlgTest.moc"
