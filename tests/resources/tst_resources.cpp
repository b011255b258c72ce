#include <QApplication>
#include <QFile>
#include <QFontInfo>
#include <QImage>
#include <QLabel>
#include <QRegularExpression>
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
    void styleSheetRulesInOrder();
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

void TestResources::styleSheetRulesInOrder()
{
    QFile file(QStringLiteral(":/velmora_ss.css"));
    QVERIFY(file.open(QIODevice::ReadOnly));
    const QString sheet = QString::fromUtf8(file.readAll());

    QStringList selectors;
    const QRegularExpression rule(QStringLiteral("([^{}]+)\\{"));
    for (auto it = rule.globalMatch(sheet); it.hasNext();)
        selectors.append(it.next().captured(1).simplified());

    const QStringList expected = {
        QStringLiteral("*"),
        QStringLiteral("QFrame#customServiceArea"),
        QStringLiteral("QFrame#customServiceArea2"),
        QStringLiteral("QPushButton#customService"),
        QStringLiteral("QPushButton#customService:hover"),
        QStringLiteral("QPushButton#customService2"),
        QStringLiteral("QPushButton#customService2:hover"),
        QStringLiteral("QPushButton#continueButton"),
        QStringLiteral("QPushButton#continueButton:hover"),
        QStringLiteral("QPushButton#continueButton:disabled"),
        QStringLiteral("QFrame#mainLeftContentQFrame"),
        QStringLiteral("QFrame#versionPage"),
        QStringLiteral("QLabel#versionLabel"),
        QStringLiteral("QComboBox::down-arrow"),
        QStringLiteral("QComboBox::drop-down"),
        QStringLiteral("QComboBox#versionListComboBox"),
        QStringLiteral("QComboBox QAbstractItemView"),
        QStringLiteral("QAbstractItemView#versionItemListView::item"),
        QStringLiteral("QAbstractItemView#versionItemListView::item:hover"),
        QStringLiteral("QAbstractItemView#versionItemListView::item::selected"),
        QStringLiteral("QLabel#ToastLabel"),
        QStringLiteral("QFrame#OrderPage"),
        QStringLiteral("QFrame#OrderPagePanel"),
        QStringLiteral("QFrame#tableTitleFrame"),
        QStringLiteral("QPushButton#downLoadButton"),
        QStringLiteral("QPushButton#downLoadButton:hover"),
        QStringLiteral("QFrame#tableLeftTopFrame, QFrame#tableRightTopFrame, "
                       "QFrame#tableLeftBottomFrame, QFrame#tableRightBottomFrame"),
        QStringLiteral("QFrame#tableLeftBottomFrame_2, QFrame#tableLeftBottomFrame_3, "
                       "QFrame#tableLeftBottomFrame_4"),
        QStringLiteral("QLabel#tip_copy_label"),
        QStringLiteral("QLabel#orderProductNameLabel_3, QLabel#orderProductNameLabel_4"),
        // The way back, and where the keyboard is.
        QStringLiteral("QPushButton#backButton"),
        QStringLiteral("QPushButton#backButton:hover"),
        QStringLiteral("QPushButton#customService:focus, QPushButton#customService2:focus, "
                       "QPushButton#continueButton:focus, QPushButton#downLoadButton:focus, "
                       "QPushButton#backButton:focus"),
        QStringLiteral("QComboBox#versionListComboBox:focus"),
        QStringLiteral("QLabel#orderProductNameLabel_3, QLabel#orderProductNameLabel_4"),
        QStringLiteral(
            "QLabel#orderProductNameLabel_3:focus, QLabel#orderProductNameLabel_4:focus"),
    };
    QCOMPARE(selectors, expected);
    QVERIFY(sheet.contains(QLatin1String("image: url(\"://resource/down.png\");")));
}

void TestResources::chineseFontWhateverTheLocale()
{
    // The sheet's first family is a Windows font; after it come the CJK UI
    // families of Linux and macOS, Simplified Chinese first, so that the
    // locale does not pick the Japanese or Korean shapes of the punctuation.
    QLocale::setDefault(QLocale::c());
    QFile file(QStringLiteral(":/velmora_ss.css"));
    QVERIFY(file.open(QIODevice::ReadOnly));
    qApp->setStyleSheet(QString::fromUtf8(file.readAll()));

    QLabel label(QStringLiteral("选择版本：（复制到地址栏哦，不是搜索栏哈）"));
    label.ensurePolished();
    QCOMPARE(
        label.font().families().mid(0, 2),
        (QStringList { QStringLiteral("Microsoft YaHei UI"), QStringLiteral("Noto Sans CJK SC") }));
    QCOMPARE(QFontInfo(label.font()).family(), QStringLiteral("Noto Sans CJK SC"));
    qApp->setStyleSheet(QString());
}

QTEST_MAIN(TestResources)
#include "tst_resources.moc"
