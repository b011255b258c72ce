#include "programlook.h"

#include <QApplication>
#include <QComboBox>
#include <QFile>
#include <QFontInfo>
#include <QImage>
#include <QLabel>
#include <QPushButton>
#include <QResource>
#include <QtTest>

class TestResources : public QObject
{
    Q_OBJECT

private slots:
    void storage_data();
    void storage();
    void pictures_data();
    void pictures();
    void sheetDressesTheControls_data();
    void sheetDressesTheControls();
    void comboBoxShowsItsArrow();
    void chineseFontWhateverTheLocale();
};

void TestResources::storage_data()
{
    QTest::addColumn<QString>("path");
    QTest::addColumn<int>("compression");

    QTest::newRow("style sheet") << "/velmora_ss.css" << int(QResource::ZlibCompression);
    QTest::newRow("arrow") << "/resource/down.png" << int(QResource::NoCompression);
    QTest::newRow("headset") << "/resource/custom_service_btn_icon.png"
                             << int(QResource::NoCompression);
}

void TestResources::storage()
{
    QFETCH(QString, path);
    QFETCH(int, compression);

    const QResource resource(QLatin1Char(':') + path);
    QVERIFY(resource.isValid());
    QCOMPARE(int(resource.compressionAlgorithm()), compression);
    QFile file(QLatin1Char(':') + path);
    QVERIFY(file.open(QIODevice::ReadOnly));
    QVERIFY(file.size() > 0);
}

void TestResources::pictures_data()
{
    QTest::addColumn<QString>("path");
    QTest::addColumn<QSize>("size");
    QTest::addColumn<QColor>("ink");

    QTest::newRow("arrow") << ":/resource/down.png" << QSize(16, 16) << QColor(0x8A, 0x8A, 0x8A);
    QTest::newRow("headset") << ":/resource/custom_service_btn_icon.png" << QSize(32, 32)
                             << QColor(Qt::white);
}

void TestResources::pictures()
{
    QFETCH(QString, path);
    QFETCH(QSize, size);
    QFETCH(QColor, ink);

    const QImage image(path);
    QCOMPARE(image.size(), size);
    QVERIFY(image.hasAlphaChannel());
    QCOMPARE(image.pixelColor(0, 0).alpha(), 0); // transparent ground

    int opaque = 0;
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) {
            const QColor pixel = image.pixelColor(x, y);
            if (pixel.alpha() == 255) {
                ++opaque;
                QCOMPARE(pixel.rgb(), ink.rgb());
            }
        }
    }
    QVERIFY(opaque > 0);
}

void TestResources::sheetDressesTheControls_data()
{
    QTest::addColumn<QString>("kind"); // the widget class
    QTest::addColumn<QString>("name"); // its object name
    QTest::addColumn<QString>("state"); // "" or "disabled"
    QTest::addColumn<QColor>("ground"); // at the left edge, half way down; invalid: any
    QTest::addColumn<int>("textPixels"); // the text's size; 0: any
    QTest::addColumn<bool>("bold");

    const QColor blue(0x14, 0x73, 0xE6);
    const QColor darkBlue(0x12, 0x68, 0xD0);
    const QString button = QStringLiteral("QPushButton");
    const QString label = QStringLiteral("QLabel");
    const QString frame = QStringLiteral("QFrame");

    QTest::newRow("next") << button << "continueButton"
                          << "" << darkBlue << 28 << false;
    QTest::newRow("next, off") << button << "continueButton"
                               << "disabled" << QColor(0xBE, 0xD7, 0xF6) << 28 << false;
    for (const char *name : { "customService", "customService2", "downLoadButton", "backButton" }) {
        QTest::addRow("%s", name) << button << name << "" << blue << 15 << false;
    }
    QTest::newRow("toast") << label << "ToastLabel"
                           << "" << QColor(0x31, 0x2C, 0x2D) << 15 << false;
    QTest::newRow("version label") << label << "versionLabel"
                                   << "" << QColor() << 15 << true;
    QTest::newRow("copy line") << label << "orderProductNameLabel_3"
                               << "" << QColor() << 18 << true;
    QTest::newRow("table head") << frame << "tableTitleFrame"
                                << "" << QColor(0xE5, 0xE5, 0xE5) << 0 << false;
    QTest::newRow("download panel") << frame << "OrderPagePanel"
                                    << "" << QColor(0xED, 0xED, 0xED) << 0 << false;
}

void TestResources::sheetDressesTheControls()
{
    QFETCH(QString, kind);
    QFETCH(QString, name);
    QFETCH(QString, state);
    QFETCH(QColor, ground);
    QFETCH(int, textPixels);
    QFETCH(bool, bold);

    const ProgramLook look;
    QWidget window;
    QWidget *control = nullptr;
    if (kind == QLatin1String("QPushButton"))
        control = new QPushButton(QStringLiteral("下一步"), &window);
    else if (kind == QLatin1String("QLabel"))
        control = new QLabel(QStringLiteral("选择版本"), &window);
    else
        control = new QFrame(&window);
    control->setObjectName(name);
    control->setGeometry(0, 0, 240, 60);
    control->setEnabled(state != QLatin1String("disabled"));
    control->ensurePolished();

    if (ground.isValid()) {
        const QImage image = control->grab().toImage();
        QCOMPARE(image.pixelColor(1, image.height() / 2).rgb(), ground.rgb());
    }
    const QFontInfo font(control->font());
    if (textPixels > 0)
        QCOMPARE(font.pixelSize(), textPixels);
    QCOMPARE(font.bold(), bold);
}

void TestResources::comboBoxShowsItsArrow()
{
    // The sheet's drop-down arrow is the grey picture at the box's right end.
    const ProgramLook look;
    QComboBox combo;
    combo.setObjectName(QStringLiteral("versionListComboBox"));
    combo.addItem(QStringLiteral("基础版"));
    combo.setFixedSize(190, 30);
    const QImage image = combo.grab().toImage();

    const QRgb arrow = QColor(0x8A, 0x8A, 0x8A).rgb();
    int arrowPixels = 0;
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) {
            if (image.pixel(x, y) == arrow) {
                ++arrowPixels;
                QVERIFY2(x >= image.width() - 30, qPrintable(QString::number(x)));
            }
        }
    }
    QVERIFY(arrowPixels >= 10);
}

void TestResources::chineseFontWhateverTheLocale()
{
    // The sheet's first family is a Windows font; after it come the CJK UI
    // families of Linux and macOS, Simplified Chinese first, so that the
    // locale does not pick the Japanese or Korean shapes of the punctuation.
    QLocale::setDefault(QLocale::c());
    const ProgramLook look;

    QLabel label(QStringLiteral("选择版本：（复制到地址栏哦，不是搜索栏哈）"));
    label.ensurePolished();
    QCOMPARE(
        label.font().families().mid(0, 2),
        (QStringList { QStringLiteral("Microsoft YaHei UI"), QStringLiteral("Noto Sans CJK SC") }));
    QCOMPARE(QFontInfo(label.font()).family(), QStringLiteral("Noto Sans CJK SC"));
}

QTEST_MAIN(TestResources)
#include "tst_resources.moc"
