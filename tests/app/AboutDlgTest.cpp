// The about box and the program's resources: icon, string table, version record and the
// desktop entry.

#include "DialogTestSupport.h"

#include "app/AboutDlg.h"
#include "app/TransportApp.h"
#include "app/TransportDlg.h"
#include "platform/String.h"
#include "res/StringTable.h"
#include "res/resource.h"

#include <QFile>
#include <QLabel>
#include <QPushButton>
#include <QScreen>
#include <QTest>
#include <QWindow>

// Qt Test runs the private slots as tests. A slot ending in _data fills the table for the test of
// the same name, which runs once per row, and cleanup runs after each of those runs. The slots are
// found through moc, hence the .moc include at the end.
class AboutDlgTest : public QObject {
    Q_OBJECT

private slots:
    void cleanup();

    void showsIconVersionAndOk();
    void closes_data();
    void closes();
    void centredOverTheMainDialog();
    void stringTable_data();
    void stringTable();
    void versionRecord_data();
    void versionRecord();
    void iconHasBothSizesInSixteenColours_data();
    void iconHasBothSizesInSixteenColours();
    void desktopEntryNamesProgramAndIcon();
};

void AboutDlgTest::cleanup() {
    // A window left visible could take focus or input from the next test, so the test that leaves
    // one behind fails here, with the window's class name.
    for (QWidget *pWnd : QApplication::topLevelWidgets())
        QVERIFY2(!pWnd->isVisible(), pWnd->metaObject()->className());
}

void AboutDlgTest::showsIconVersionAndOk() {
    CAboutDlg dlg;
    dlg.Create();
    dlg.show();
    // Frame margins and keyboard focus, both used below, are settled only once the window is on
    // the screen.
    QVERIFY(QTest::qWaitForWindowExposed(&dlg));
    QCOMPARE(dlg.windowTitle(), QStringLiteral("About Ubix"));
    const CDialogBaseUnits units = dlg.GetBaseUnits();
    const std::vector<QWidget *> &controls = dlg.GetControls();
    QCOMPARE(controls.size(), size_t(3));
    // The controls lie on a surface of the template's size; the dialog is as large where
    // that fits the screen (at scale 2 the offscreen screen is narrower), and inside it.
    const QWidget *pSurface = controls[0]->parentWidget();
    // 235 x 42 are dialog units, which depend on the font, so the expected pixels are computed
    // from the dialog's own base units and not written down.
    const QSize full = MapDialogRect(QRect(0, 0, 235, 42), units).size();
    QCOMPARE(pSurface->size(), full);
    const QRect area = dlg.screen()->availableGeometry();
    if (full.grownBy(dlg.windowHandle()->frameMargins()).width() <= area.width())
        QCOMPARE(dlg.size(), full);
    QVERIFY(area.contains(dlg.frameGeometry()));
    // The icon is 32 x 32 of the dialog's pixels, drawn from the image made for as many of the
    // screen's: the 32 x 32 bitmap itself at scale 1, the 64 x 64 image at scale 2 (the test
    // runs at both).
    auto *pIcon = qobject_cast<QLabel *>(controls[0]);
    QVERIFY(pIcon);
    const int nDevicePixels = qRound(32 * dlg.devicePixelRatioF());
    qInfo("scale %g: the icon is %d pixels of the screen", dlg.devicePixelRatioF(), nDevicePixels);
    QCOMPARE(pIcon->pixmap().size(), QSize(nDevicePixels, nDevicePixels));
    QCOMPARE(pIcon->pixmap().deviceIndependentSize(), QSizeF(32, 32));
    // Only the corner is taken from the template's rectangle. The size follows the 32 x 32 image,
    // not the 21 x 20 dialog units.
    QCOMPARE(pIcon->pos(), MapDialogRect(QRect(13, 11, 21, 20), units).topLeft());
    QImage shown = pIcon->pixmap().toImage().convertToFormat(QImage::Format_ARGB32);
    // The pixmap carries the screen's scale while the image from the resources has a ratio of 1.
    // Giving both the same ratio and format leaves only the pixels to compare.
    shown.setDevicePixelRatio(1);
    QCOMPARE(shown, QImage(QStringLiteral(":/res/icons/ubix-%1.png").arg(nDevicePixels))
                        .convertToFormat(QImage::Format_ARGB32));

    auto *pText = qobject_cast<QLabel *>(controls[1]);
    QVERIFY(pText);
    QCOMPARE(pText->text(), QStringLiteral("Ubix Version 1.0"));
    QCOMPARE(pText->textFormat(), Qt::PlainText);
    // A label narrower than its size hint would cut off the text.
    QVERIFY(pText->width() >= pText->sizeHint().width());

    auto *pOk = qobject_cast<QPushButton *>(dlg.GetDlgItem(IDOK));
    QVERIFY(pOk);
    QCOMPARE(pOk->text(), QStringLiteral("OK"));
    QVERIFY(pOk->isDefault());
    QCOMPARE(QApplication::focusWidget(), pOk);
    for (QWidget *pWnd : controls)
        QVERIFY(pSurface->rect().contains(pWnd->geometry()));
}

void AboutDlgTest::closes_data() {
    QTest::addColumn<QString>("how");
    QTest::addColumn<int>("result");
    QTest::newRow("OK") << "OK" << IDOK;
    QTest::newRow("Enter") << "Enter" << IDOK;
    QTest::newRow("Esc") << "Esc" << IDCANCEL;
    QTest::newRow("close button") << "close" << IDCANCEL;
}

void AboutDlgTest::closes() {
    QFETCH(QString, how);
    QFETCH(int, result);
    CAboutDlg dlg;
    // The answerer must exist before DoModal, which does not return until the dialog is closed.
    // The callback acts on the open dialog and is the only thing that closes it.
    CModalAnswerer answerer([&](QWidget *) {
        if (how == "OK")
            QTest::mouseClick(dlg.GetDlgItem(IDOK), Qt::LeftButton);
        else if (how == "Enter")
            QTest::keyClick(&dlg, Qt::Key_Return);
        else if (how == "Esc")
            QTest::keyClick(&dlg, Qt::Key_Escape);
        else
            dlg.close();
    });
    QCOMPARE(dlg.DoModal(), result);
    // Exactly one modal window may have appeared, so a further message box would fail the test
    // even with the right result.
    QCOMPARE(answerer.Seen().size(), size_t(1));
    QVERIFY(!dlg.isVisible());
}

void AboutDlgTest::centredOverTheMainDialog() {
    CTransportDlg main;
    main.Create();
    main.move(40, 30);
    main.show();
    QVERIFY(QTest::qWaitForWindowExposed(&main));
    QPoint aboutCentre;
    CModalAnswerer answerer([&](QWidget *pModal) {
        // The position is taken while the box is open, because OnSysCommand comes back only after
        // it has been closed.
        aboutCentre = pModal->geometry().center();
        QTest::keyClick(pModal, Qt::Key_Escape);
    });
    main.OnSysCommand(IDM_ABOUTBOX);
    QCOMPARE(answerer.Seen().size(), size_t(1));
    QCOMPARE(answerer.Seen()[0].m_strClass, QStringLiteral("CAboutDlg"));
    const QPoint mainCentre = main.geometry().center();
    // The tolerance covers rounding. QRect::center() works in whole pixels: a window 100 wide at x
    // = 0 has its centre at 49, not 49.5, and both axes can be off at once.
    QVERIFY2((aboutCentre - mainCentre).manhattanLength() <= 2,
             qPrintable(QStringLiteral("%1,%2 / %3,%4")
                            .arg(aboutCentre.x())
                            .arg(aboutCentre.y())
                            .arg(mainCentre.x())
                            .arg(mainCentre.y())));
}

void AboutDlgTest::stringTable_data() {
    QTest::addColumn<int>("id");
    QTest::addColumn<QString>("text");
    QTest::newRow("IDS_ABOUTBOX") << IDS_ABOUTBOX << "&About Ubix...";
    // An unknown number must give an empty text.
    QTest::newRow("no such string") << 4711 << "";
}

void AboutDlgTest::stringTable() {
    QFETCH(int, id);
    QFETCH(QString, text);
    QCOMPARE(QString::fromUtf8(LoadResourceString(id)), text);
}

void AboutDlgTest::versionRecord_data() {
    QTest::addColumn<QString>("key");
    QTest::addColumn<QString>("value");
    QTest::newRow("CompanyName") << "CompanyName"
                                 << "";
    QTest::newRow("FileDescription") << "FileDescription"
                                     << "Ubix MFC Application";
    QTest::newRow("FileVersion") << "FileVersion"
                                 << "1, 0, 0, 1";
    QTest::newRow("InternalName") << "InternalName"
                                  << "Ubix";
    QTest::newRow("LegalTrademarks") << "LegalTrademarks"
                                     << "";
    QTest::newRow("OriginalFilename") << "OriginalFilename"
                                      << "Ubix.EXE";
    QTest::newRow("ProductName") << "ProductName"
                                 << "Ubix Application";
    QTest::newRow("ProductVersion") << "ProductVersion"
                                    << "1, 0, 0, 1";
}

void AboutDlgTest::versionRecord() {
    QFETCH(QString, key);
    QFETCH(QString, value);
    const char *pszValue = VersionValue(key.toUtf8().constData());
    // A key that is not in the record must be told from one whose value is empty. Without this
    // check a null pointer would become an empty QString and pass for CompanyName and
    // LegalTrademarks.
    QVERIFY(pszValue);
    QCOMPARE(QString::fromUtf8(pszValue), value);
    // The table above has eight rows, one for each value. Fixing the count makes a value added to
    // the record fail here until it gets a row too.
    QCOMPARE(kVersionValueCount, 8);
    // The build's version must agree in the record and in the application object. It is compared
    // separately from the FileVersion and ProductVersion texts.
    QCOMPARE(QString::fromUtf8(kVersionString), QStringLiteral(UBIX_VERSION));
    QCOMPARE(QCoreApplication::applicationVersion(), QStringLiteral(UBIX_VERSION));
}

void AboutDlgTest::iconHasBothSizesInSixteenColours_data() {
    QTest::addColumn<int>("size");
    QTest::newRow("16 x 16") << 16;
    QTest::newRow("32 x 32") << 32;
}

void AboutDlgTest::iconHasBothSizesInSixteenColours() {
    QFETCH(int, size);
    const QIcon icon = LoadIcon(IDR_MAINFRAME);
    QVERIFY(icon.availableSizes().contains(QSize(size, size)));
    // Each size is drawn for itself, not scaled from the other.
    const QImage image = QImage(QStringLiteral(":/res/icons/ubix-%1.png").arg(size))
                             .convertToFormat(QImage::Format_ARGB32);
    QCOMPARE(image.size(), QSize(size, size));
    QCOMPARE(icon.pixmap(QSize(size, size)).toImage().convertToFormat(QImage::Format_ARGB32),
             image);

    // Only the classic 16 colours, or transparent.
    const QList<QRgb> palette = {0x000000, 0x800000, 0x008000, 0x808000, 0x000080, 0x800080,
                                 0x008080, 0xC0C0C0, 0x808080, 0xFF0000, 0x00FF00, 0xFFFF00,
                                 0x0000FF, 0xFF00FF, 0x00FFFF, 0xFFFFFF};
    int nOpaque = 0;
    for (int y = 0; y < size; ++y)
        for (int x = 0; x < size; ++x) {
            const QRgb pixel = image.pixel(x, y);
            // The colour stored under a fully transparent pixel is never seen, so it is not held
            // to the palette.
            if (qAlpha(pixel) == 0)
                continue;
            // Partly transparent pixels are refused, since blending would show colours outside the
            // sixteen.
            QCOMPARE(qAlpha(pixel), 255);
            QVERIFY2(palette.contains(pixel & 0xFFFFFF), qPrintable(QString::number(pixel, 16)));
            ++nOpaque;
        }
    // Keeps an empty image from passing, because the loop skips transparent pixels. For 16 x 16 at
    // least 129 of the 256 pixels must be opaque.
    QVERIFY(nOpaque > size * size / 2);
}

void AboutDlgTest::desktopEntryNamesProgramAndIcon() {
    // Read from the source tree and not from the resources. The Text flag turns CR LF into a plain
    // line feed, so whole lines can be compared.
    QFile file(QStringLiteral(UBIX_SOURCE_DIR "/res/ubix.desktop"));
    QVERIFY(file.open(QIODevice::ReadOnly | QIODevice::Text));
    const QStringList lines = QString::fromUtf8(file.readAll()).split('\n');
    // The group header has to come first, while the entries checked below may stand in any order.
    QCOMPARE(lines.first(), QStringLiteral("[Desktop Entry]"));
    for (const char *pszLine :
         {"Type=Application", "Name=Ubix", "Exec=ubix", "Icon=ubix", "Terminal=false"})
        QVERIFY2(lines.contains(QString::fromLatin1(pszLine)), pszLine);
}

int main(int argc, char **argv) {
    // Widgets need the application object, so it is built before the tests and outlives them. Qt's
    // application constructor adopts the system's locale on Unix, so SetUpLocale comes after it.
    CTransportApp app(argc, argv);
    SetUpLocale();
    AboutDlgTest test;
    return QTest::qExec(&test, argc, argv);
}

#include "AboutDlgTest.moc"
