// Under a Czech locale the dialog speaks Czech throughout: Qt's own file dialog, the buttons of
// its boxes and its questions come from Qt's Czech translation. The test process runs under
// cs_CZ.UTF-8, whether or not the C library has that locale.

#include "DialogTestSupport.h"

#include "app/TransportApp.h"
#include "app/TransportDlg.h"
#include "platform/String.h"
#include "res/resource.h"

#include <QAbstractButton>
#include <QDialogButtonBox>
#include <QFile>
#include <QFileDialog>
#include <QLabel>
#include <QLibraryInfo>
#include <QLineEdit>
#include <QTest>

namespace {

const char kCzechLocale[] = "cs_CZ.UTF-8";

QString QtTranslationFile() {
    return QLibraryInfo::path(QLibraryInfo::TranslationsPath) + QStringLiteral("/qtbase_cs.qm");
}

// The texts of a file dialog's buttons and of the label over its folder list.
QStringList FileDialogTexts(QFileDialog *pFiles) {
    QStringList texts;
    const auto *pButtons = pFiles->findChild<QDialogButtonBox *>(QStringLiteral("buttonBox"));
    for (const QAbstractButton *pButton : pButtons->buttons())
        texts << pButton->text();
    texts << pFiles->findChild<QLabel *>(QStringLiteral("lookInLabel"))->text();
    return texts;
}

} // namespace

class TranslationTest : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void fileDialogSpeaksCzech_data();
    void fileDialogSpeaksCzech();
    void boxesSpeakCzech();
};

void TranslationTest::initTestCase() {
    if (!QFile::exists(QtTranslationFile()))
        QSKIP(qPrintable(QStringLiteral("Qt's Czech translation is not installed (%1; Debian "
                                        "package qt6-translations-l10n)")
                             .arg(QtTranslationFile())));
    QCOMPARE(QLocale().name(), QStringLiteral("cs_CZ"));
}

void TranslationTest::fileDialogSpeaksCzech_data() {
    QTest::addColumn<int>("button");
    QTest::addColumn<QStringList>("texts");
    QTest::newRow("open") << IDC_XSLT_FILE_BROWSE
                          << QStringList{QStringLiteral("&Otev\u0159\u00EDt"),
                                         QStringLiteral("Zru\u0161it"),
                                         QStringLiteral("Hledat v:")};
    QTest::newRow("save") << IDC_RESULT_FILE_BROWSE
                          << QStringList{QStringLiteral("&Ulo\u017Eit"),
                                         QStringLiteral("Zru\u0161it"),
                                         QStringLiteral("Hledat v:")};
}

void TranslationTest::fileDialogSpeaksCzech() {
    QFETCH(int, button);
    QFETCH(QStringList, texts);
    CWorkFolder folder;
    CTransportDlg dlg;
    QVERIFY(ShowDialog(dlg));
    QStringList seen;
    CModalAnswerer answerer([&](QWidget *pModal) {
        if (auto *pFiles = qobject_cast<QFileDialog *>(pModal))
            seen = FileDialogTexts(pFiles);
        CModalAnswerer::CloseWithDefault(pModal);
    });
    qobject_cast<QAbstractButton *>(dlg.GetDlgItem(button))->click();
    QCOMPARE(answerer.Seen().size(), size_t(1));
    QCOMPARE(seen, texts);
    dlg.close();
}

void TranslationTest::boxesSpeakCzech() {
    CWorkFolder folder;
    folder.CopyExample(QStringLiteral("test.xsl"));
    WriteBytes(folder.FilePath(QStringLiteral("test.htm")), "old");
    CTransportDlg dlg;
    QVERIFY(ShowDialog(dlg));

    // The question whether to replace a file picked for saving, and the box of a failed
    // transfer with the button that shows its details.
    QString strQuestion;
    QString strDetailsButton;
    CModalAnswerer answerer([&](QWidget *pModal) {
        if (auto *pFiles = qobject_cast<QFileDialog *>(pModal)) {
            pFiles->findChild<QLineEdit *>(QStringLiteral("fileNameEdit"))
                ->setText(QStringLiteral("test.htm"));
            QMetaObject::invokeMethod(pFiles, "accept"); // asks the question
            return;
        }
        auto *pBox = qobject_cast<QMessageBox *>(pModal);
        if (QAbstractButton *pYes = pBox->button(QMessageBox::Yes)) {
            strQuestion = pBox->text();
            pYes->click();
            return;
        }
        for (QAbstractButton *pButton : pBox->buttons())
            if (pBox->buttonRole(pButton) == QMessageBox::ActionRole)
                strDetailsButton = pButton->text();
        CModalAnswerer::CloseWithDefault(pModal);
    });
    qobject_cast<QAbstractButton *>(dlg.GetDlgItem(IDC_RESULT_FILE_BROWSE))->click();
    QCOMPARE(answerer.Seen().size(), size_t(2));
    QCOMPARE(strQuestion,
             QStringLiteral("Soubor test.htm ji\u017E existuje.\nChcete jej nahradit?"));

    // No test.xml here: the transfer fails, and its box names the file in its details.
    QTest::mouseClick(dlg.GetDlgItem(IDOK), Qt::LeftButton);
    QCOMPARE(answerer.Seen().size(), size_t(3));
    QVERIFY(!answerer.Seen()[2].m_strDetailedText.isEmpty());
    QCOMPARE(strDetailsButton, QStringLiteral("Uk\u00E1zat podrobnosti..."));
    dlg.close();
}

int main(int argc, char **argv) {
    // The user's locale as Qt reads it from the environment; LANGUAGE would come first.
    qputenv("LC_ALL", kCzechLocale);
    qunsetenv("LANGUAGE");
    QCoreApplication::setAttribute(Qt::AA_DontUseNativeDialogs);
    CTransportApp app(argc, argv);
    SetUpLocale();
    TranslationTest test;
    return QTest::qExec(&test, argc, argv);
}

#include "TranslationTest.moc"
