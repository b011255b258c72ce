#include "net/contentdecoder.h"

#include "testdata.h"

#include <QtTest>

// Reply bodies as real servers send them, fed to the decoder the way the web
// client reads them: in pieces of any size.
class TestContentDecoder : public QObject
{
    Q_OBJECT

private slots:
    void decodes_data();
    void decodes();
    void stopsJustPastTheLimit();
};

void TestContentDecoder::decodes_data()
{
    QTest::addColumn<QByteArray>("encoding"); // the Content-Encoding header
    QTest::addColumn<QByteArray>("body");
    QTest::addColumn<int>("piece"); // bytes a read; 0: all at once
    QTest::addColumn<QByteArray>("decoded");
    QTest::addColumn<QString>("error"); // empty: decodable
    QTest::addColumn<bool>("complete");

    const QByteArray text = QByteArrayLiteral(R"({"name":"威尔莫拉","versions":[1,2,3]})");
    const QByteArray longText = text.repeated(200);

    QTest::newRow("no encoding") << QByteArray() << text << 0 << text << QString() << true;
    QTest::newRow("identity") << QByteArray("identity") << text << 3 << text << QString() << true;
    QTest::newRow("gzip") << QByteArray("gzip") << TestData::gzip(text) << 0 << text << QString()
                          << true;
    QTest::newRow("x-gzip, byte by byte")
        << QByteArray("x-gzip") << TestData::gzip(longText) << 1 << longText << QString() << true;
    QTest::newRow("deflate with zlib header")
        << QByteArray("Deflate") << TestData::zlib(text) << 0 << text << QString() << true;
    QTest::newRow("raw deflate") << QByteArray("deflate") << TestData::rawDeflate(text) << 0 << text
                                 << QString() << true;
    QTest::newRow("raw deflate, first read one byte")
        << QByteArray("deflate") << TestData::rawDeflate(longText) << 1 << longText << QString()
        << true;
    QTest::newRow("gzip under deflate")
        << QByteArray("deflate") << TestData::gzip(text) << 2 << text << QString() << true;
    QTest::newRow("two gzip members")
        << QByteArray("gzip") << TestData::gzip("first ") + TestData::gzip("second") << 5
        << QByteArray("first second") << QString() << true;
    QTest::newRow("bytes after the gzip member")
        << QByteArray("gzip") << TestData::gzip(text) + QByteArray("\n\0\0", 3) << 0 << text
        << QString() << true;
    QTest::newRow("one byte after the gzip member")
        << QByteArray("gzip") << TestData::gzip(text) + QByteArray("\n") << 0 << text << QString()
        << true;
    QTest::newRow("empty body") << QByteArray("gzip") << QByteArray() << 0 << QByteArray()
                                << QString() << true;
    QTest::newRow("cut short") << QByteArray("gzip") << TestData::gzip(longText).left(40) << 0
                               << QByteArray() << QString() << false;
    // A gzip header, then a deflate block of the reserved type 3.
    QTest::newRow("corrupt after the header")
        << QByteArray("gzip") << TestData::gzip(text).left(10) + QByteArray("\x07\x00\x00", 3) << 0
        << QByteArray() << QStringLiteral("回复的压缩数据有误") << false;
    QTest::newRow("list of encodings")
        << QByteArray("gzip, deflate") << TestData::zlib(TestData::gzip(text)) << 0 << QByteArray()
        << QStringLiteral("回复使用了多重内容编码 \"gzip, deflate\"，无法解码") << false;
    QTest::newRow("unknown encoding")
        << QByteArray("br") << QByteArray("\x0b\x02\x80", 3) << 0 << QByteArray()
        << QStringLiteral("回复的内容编码 \"br\" 无法解码") << false;
}

void TestContentDecoder::decodes()
{
    QFETCH(QByteArray, encoding);
    QFETCH(QByteArray, body);
    QFETCH(int, piece);
    QFETCH(QByteArray, decoded);
    QFETCH(QString, error);
    QFETCH(bool, complete);

    ContentDecoder decoder(encoding);
    QByteArray output;
    bool decodable = true;
    const int step = piece > 0 ? piece : qMax(1, body.size());
    for (int at = 0; at < body.size() && decodable; at += step)
        decodable = decoder.decode(body.mid(at, step), &output, 1024 * 1024);

    QCOMPARE(decodable, error.isEmpty());
    QCOMPARE(decoder.error(), error);
    QCOMPARE(decoder.isComplete(), complete);
    if (error.isEmpty() && complete)
        QCOMPARE(output, decoded);
}

void TestContentDecoder::stopsJustPastTheLimit()
{
    // 64 MiB of zeros in about 64 KiB: a small reply may not inflate past the limit.
    const QByteArray bomb = TestData::gzippedZeros(64 * 1024 * 1024);
    ContentDecoder decoder("gzip");
    QByteArray output;
    QVERIFY(decoder.decode(bomb, &output, 1000));
    QCOMPARE(output.size(), 1001);
}

QTEST_GUILESS_MAIN(TestContentDecoder)
#include "tst_contentdecoder.moc"
