#include "net/picturereader.h"

#include "testdata.h"

#include <QtTest>

class TestPictureReader : public QObject
{
    Q_OBJECT

private slots:
    void read_data();
    void read();
};

void TestPictureReader::read_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QSize>("decoded"); // invalid: not decoded
    QTest::addColumn<bool>("tooLarge");

    const auto plain = [](int width, int height) {
        QImage image(width, height, QImage::Format_RGB32);
        image.fill(Qt::darkCyan);
        return TestData::png(image);
    };
    QTest::newRow("small picture") << plain(32, 32) << QSize(32, 32) << false;
    QTest::newRow("16 megapixels exactly") << plain(4096, 4096) << QSize(4096, 4096) << false;
    QTest::newRow("longest side exactly") << plain(16384, 1) << QSize(16384, 1) << false;
    QTest::newRow("one pixel too many") << TestData::pngDeclaring(4097, 4096) << QSize() << true;
    QTest::newRow("side too long") << TestData::pngDeclaring(16385, 1) << QSize() << true;
    QTest::newRow("30000 x 30000 bomb") << TestData::pngDeclaring(30000, 30000) << QSize() << true;
    QTest::newRow("a million pixels square")
        << TestData::pngDeclaring(1000000, 1000000) << QSize() << true;
    // Beyond what the PNG library reads at all: no size, not decoded either.
    QTest::newRow("largest declarable")
        << TestData::pngDeclaring(0x7fffffff, 0x7fffffff) << QSize() << false;
    QTest::newRow("not a picture") << QByteArray("<html>not found</html>") << QSize() << false;
    QTest::newRow("empty") << QByteArray() << QSize() << false;
    QTest::newRow("truncated picture") << plain(64, 64).left(60) << QSize() << false;
}

void TestPictureReader::read()
{
    QFETCH(QByteArray, bytes);
    QFETCH(QSize, decoded);
    QFETCH(bool, tooLarge);

    const PictureReader::Result result = PictureReader::read(bytes);
    QCOMPARE(result.image.size(), decoded.isValid() ? decoded : QSize(0, 0));
    QCOMPARE(result.tooLarge, tooLarge);
    QCOMPARE(result.problem.isEmpty(), decoded.isValid());
}

QTEST_GUILESS_MAIN(TestPictureReader)
#include "tst_picturereader.moc"
