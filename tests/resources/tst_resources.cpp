#include <QFile>
#include <QImage>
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
    // Both spellings name the same resource.
    QFile single(QLatin1Char(':') + path);
    QFile doubled(QStringLiteral("://") + path.mid(1));
    QVERIFY(single.open(QIODevice::ReadOnly));
    QVERIFY(doubled.open(QIODevice::ReadOnly));
    QCOMPARE(doubled.readAll(), single.readAll());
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
    QFile file(QStringLiteral("://velmora_ss.css"));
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
    };
    QCOMPARE(selectors, expected);
    QVERIFY(sheet.contains(QLatin1String("image: url(\"://resource/down.png\");")));
}

QTEST_MAIN(TestResources)
#include "tst_resources.moc"
