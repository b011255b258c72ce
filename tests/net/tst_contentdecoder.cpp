#include "net/contentdecoder.h"

#include "testdata.h"

#include <QtTest>

namespace {

// A gzip member's fixed header: deflate, the given flags, no time, any OS.
QByteArray gzipHeader(char flags)
{
    return QByteArray("\x1f\x8b\x08", 3) + flags + QByteArray(4, '\0') + QByteArray("\x00\xff", 2);
}

// Deflate blocks that hold nothing: not the last one, stored, of length 0.
QByteArray emptyStoredBlocks(int count)
{
    return QByteArray("\x00\x00\x00\xff\xff", 5).repeated(count);
}

// The gzip member of bytes with a file name in its header.
QByteArray gzipNamed(const QByteArray &bytes, const QByteArray &name)
{
    QByteArray member = TestData::gzip(bytes);
    member[3] = char(member.at(3) | 0x08);
    return member.insert(10, name + '\0');
}

// The compressed data of a gzip member or a zlib stream with empty blocks
// before the blocks that hold bytes.
QByteArray emptyBlocksFirst(const QByteArray &compressed, int headerSize, int count)
{
    return compressed.left(headerSize) + emptyStoredBlocks(count) + compressed.mid(headerSize);
}

} // namespace

// Reply bodies as real servers send them, fed to the decoder the way the web
// client reads them: in pieces of any size.
class TestContentDecoder : public QObject
{
    Q_OBJECT

private slots:
    void decodes_data();
    void decodes();
    void stopsJustPastTheLimit();
    void holdsLittleOfWhatItCannotUseYet_data();
    void holdsLittleOfWhatItCannotUseYet();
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
    // Headers and stretches of data that decode to nothing, long but not
    // endless, hold up nothing.
    QTest::newRow("gzip with a long file name")
        << QByteArray("gzip") << gzipNamed(text, QByteArray(30 * 1024, 'n')) << 1000 << text
        << QString() << true;
    QTest::newRow("gzip with a file name past the bound")
        << QByteArray("gzip") << gzipNamed(text, QByteArray(40 * 1024, 'n')) << 0 << QByteArray()
        << QStringLiteral("回复的 gzip 头部超过 32 KiB，无法解码") << false;
    QTest::newRow("gzip, 100 KiB of empty blocks first")
        << QByteArray("gzip") << emptyBlocksFirst(TestData::gzip(text), 10, 20000) << 4096 << text
        << QString() << true;
    QTest::newRow("zlib, 100 KiB of empty blocks first")
        << QByteArray("deflate") << emptyBlocksFirst(TestData::zlib(text), 2, 20000) << 0 << text
        << QString() << true;
    QTest::newRow("raw deflate, 100 KiB of empty blocks first")
        << QByteArray("deflate") << emptyBlocksFirst(TestData::rawDeflate(text), 0, 20000) << 777
        << text << QString() << true;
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

void TestContentDecoder::holdsLittleOfWhatItCannotUseYet_data()
{
    QTest::addColumn<QByteArray>("encoding");
    QTest::addColumn<QByteArray>("start");
    QTest::addColumn<QByteArray>("repeated"); // what follows start, over and over
    QTest::addColumn<int>("piece"); // bytes a read
    QTest::addColumn<QString>("error"); // empty: still decodable, nothing out yet

    const QString longHeader = QStringLiteral("回复的 gzip 头部超过 32 KiB，无法解码");
    const QByteArray name("velmora-setup-");
    const int clientRead = 256 * 1024; // as the web client reads
    for (const int piece : { 1000, clientRead }) {
        QTest::addRow("gzip, a file name that never ends, %d a read", piece)
            << QByteArray("gzip") << gzipHeader(0x08) << name << piece << longHeader;
        QTest::addRow("gzip, a comment that never ends, %d a read", piece)
            << QByteArray("gzip") << gzipHeader(0x10) << name << piece << longHeader;
        QTest::addRow("gzip, empty blocks after the header, %d a read", piece)
            << QByteArray("gzip") << gzipHeader(0) << emptyStoredBlocks(1) << piece << QString();
        QTest::addRow("raw deflate, empty blocks, %d a read", piece)
            << QByteArray("deflate") << QByteArray() << emptyStoredBlocks(1) << piece << QString();
        QTest::addRow("zlib, empty blocks, %d a read", piece)
            << QByteArray("deflate") << QByteArray("\x78\x9c") << emptyStoredBlocks(1) << piece
            << QString();
    }
    QTest::newRow("gzip, the longest extra field, then a file name that never ends")
        << QByteArray("gzip") << gzipHeader(0x0c) + QByteArray("\xff\xff", 2) << name << 4096
        << longHeader;
}

void TestContentDecoder::holdsLittleOfWhatItCannotUseYet()
{
    QFETCH(QByteArray, encoding);
    QFETCH(QByteArray, start);
    QFETCH(QByteArray, repeated);
    QFETCH(int, piece);
    QFETCH(QString, error);

    // 8 MiB, twice the limit of a document, decoding to nothing: all the decoder
    // may keep of it is a few tens of KiB.
    const QByteArray body = start + repeated.repeated(8 * 1024 * 1024 / repeated.size());
    const qint64 bound = 64 * 1024;
    ContentDecoder decoder(encoding);
    QByteArray output;
    bool decodable = true;
    qint64 mostHeld = 0;
    for (int at = 0; at < body.size() && decodable; at += piece) {
        decodable = decoder.decode(body.mid(at, piece), &output, 1024 * 1024);
        mostHeld = qMax(mostHeld, decoder.heldBytes());
    }
    QVERIFY2(mostHeld <= bound, qPrintable(QString::number(mostHeld)));
    QCOMPARE(output, QByteArray());
    QCOMPARE(decoder.error(), error);
    QCOMPARE(decodable, error.isEmpty());
    QVERIFY(!decoder.isComplete());
}

QTEST_GUILESS_MAIN(TestContentDecoder)
#include "tst_contentdecoder.moc"
