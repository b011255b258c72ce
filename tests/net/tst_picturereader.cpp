/*
 * Feeds crafted PNG, JPEG, GIF, BMP, ICO and CUR bytes to PictureReader::read and checks whether
 * each is decoded or refused, and with what explanation. Many rows come in pairs, one exactly at a
 * limit and one just past it, so that a limit can neither drift nor be off by one. Others hide a
 * large cost behind a small file, by declaring huge sizes or by data that expands when decoded.
 * For each decoded picture, the size PictureSurvey finds is also compared with the decoder's.
 */
#include "net/picturereader.h"
#include "net/picturesurvey.h"

#include "craftedpictures.h"
#include "testdata.h"

#include <QtTest>

using namespace CraftedPictures;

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
    QTest::addColumn<QString>("why"); // what the problem names, when not decoded

    // These are fragments of the expected problem text: read() looks for them with contains(), so
    // the message may say more around them. The placeholders take the width, then the height.
    const QString tooLarge = QStringLiteral("尺寸 %1 × %2 像素超过上限");
    const QString unreadable = QStringLiteral("图片的尺寸无法读取");
    const QString notOurs = QStringLiteral("不是 PNG、JPEG、GIF、BMP、ICO 或 CUR 图片");
    const QString scans = QStringLiteral("JPEG 的扫描超过 100 个");
    // The limit is spelled out here, while the PNG rows below build their texts from
    // PictureSurvey::maxMetadataBytes. If that constant changes, this text has to follow.
    const QString metadata = QStringLiteral("元数据（文本、ICC 配置文件等）超过 4194304 字节");
    const QString segments = QStringLiteral("元数据段超过 1000 个");
    const auto plain = [](int width, int height) {
        QImage image(width, height, QImage::Format_RGB32);
        image.fill(Qt::darkCyan);
        return TestData::png(image);
    };

    // Sizes, as headers declare them.
    QTest::newRow("small picture") << plain(32, 32) << QSize(32, 32) << false << QString();
    // 4096 x 4096 is 16777216 pixels, the most that is accepted.
    QTest::newRow("16 megapixels exactly")
        << plain(4096, 4096) << QSize(4096, 4096) << false << QString();
    // Only 16384 pixels in all, so this row tests the limit on a side and not the one on the area.
    QTest::newRow("longest side exactly")
        << plain(16384, 1) << QSize(16384, 1) << false << QString();
    // One column more makes 16781312 pixels, while both sides stay well below 16384: only the area
    // can refuse it.
    QTest::newRow("one pixel too many")
        << TestData::pngDeclaring(4097, 4096) << QSize() << true << tooLarge.arg(4097).arg(4096);
    QTest::newRow("side too long")
        << TestData::pngDeclaring(16385, 1) << QSize() << true << tooLarge.arg(16385).arg(1);
    QTest::newRow("30000 x 30000 bomb") << TestData::pngDeclaring(30000, 30000) << QSize() << true
                                        << tooLarge.arg(30000).arg(30000);
    // The product is 10^12, which in 32 bits would wrap to -727379968 and slip under a limit. The
    // area has to be computed in a wider type.
    QTest::newRow("a million pixels square") << TestData::pngDeclaring(1000000, 1000000) << QSize()
                                             << true << tooLarge.arg(1000000).arg(1000000);
    QTest::newRow("largest declarable") << TestData::pngDeclaring(0x7fffffff, 0x7fffffff) << QSize()
                                        << true << tooLarge.arg(0x7fffffff).arg(0x7fffffff);

    // What is no picture of ours, or no picture at all.
    QTest::newRow("not a picture")
        << QByteArray("<html>not found</html>") << QSize() << false << notOurs;
    QTest::newRow("empty") << QByteArray() << QSize() << false << notOurs;
    // A complete 2 x 2 picture with 12 bytes of samples, refused for its format and not for any
    // damage.
    QTest::newRow("PPM, which Qt itself reads")
        << QByteArray("P6\n2 2\n255\n") + QByteArray(12, '\x7f') << QSize() << false << notOurs;
    // The explicit length is needed because the header contains NUL bytes, at which QByteArray
    // would otherwise stop.
    QTest::newRow("TIFF") << QByteArray("II*\0\x08\0\0\0", 8) + QByteArray(64, '\0') << QSize()
                          << false << notOurs;
    // 60 bytes keep the 8-byte signature and the 25-byte IHDR chunk, so the size can still be read
    // and the refusal comes from the decoding.
    QTest::newRow("truncated picture")
        << plain(64, 64).left(60) << QSize() << false << QStringLiteral("图片无法解码");
    // The signature alone makes it a PNG, so the complaint is about the missing size and not about
    // the format.
    QTest::newRow("PNG without its header chunk")
        << QByteArray("\x89PNG\r\n\x1a\n", 8) + TestData::pngChunk("IEND", QByteArray()) << QSize()
        << false << unreadable;

    // Every format, as encoders write it.
    QTest::newRow("PNG, interlaced")
        << png(QSize(61, 37), 8, 6, true) << QSize(61, 37) << false << QString();
    QTest::newRow("PNG, 16 bits") << png(QSize(40, 30), 16, 2) << QSize(40, 30) << false
                                  << QString();
    QTest::newRow("PNG, palette") << png(QSize(40, 30), 4, 3) << QSize(40, 30) << false
                                  << QString();
    QTest::newRow("PNG, image data in 1-byte chunks")
        << splitIdat(png(QSize(40, 30)), 1) << QSize(40, 30) << false << QString();
    QTest::newRow("JPEG") << jpeg(QSize(40, 30), false) << QSize(40, 30) << false << QString();
    QTest::newRow("JPEG, progressive")
        << jpeg(QSize(40, 30), true) << QSize(40, 30) << false << QString();
    QTest::newRow("GIF") << gif(QSize(40, 30), { { QRect(0, 0, 40, 30), gifPixels(40 * 30) } })
                         << QSize(40, 30) << false << QString();
    QTest::newRow("GIF, interlaced")
        << gif(QSize(40, 30), { { QRect(0, 0, 40, 30), gifPixels(40 * 30), true } })
        << QSize(40, 30) << false << QString();
    QTest::newRow("BMP") << bmp(40, 30) << QSize(40, 30) << false << QString();
    // A negative height in a BMP header means that the top row comes first; the size reported must
    // still be positive.
    QTest::newRow("BMP, top row first") << bmp(40, -30) << QSize(40, 30) << false << QString();
    QTest::newRow("BMP, old OS/2 header")
        << bmp(40, 30, 24, 0, -1, 12) << QSize(40, 30) << false << QString();
    // Run-length coding may leave most rows out, so having far fewer bytes than 40 x 30 pixels is
    // no reason to refuse the file.
    QTest::newRow("BMP, 8 bits run-length coded, two bytes of rows")
        << bmp(40, 30, 8, 1, 2) << QSize(40, 30) << false << QString();
    QTest::newRow("ICO of BMPs") << ico(
        { { QSize(32, 32), dib(QSize(32, 32)) }, { QSize(16, 16), dib(QSize(16, 16)) } })
                                 << QSize(32, 32) << false << QString();
    QTest::newRow("ICO of a PNG") << ico({ { QSize(48, 48), png(QSize(48, 48)) } }) << QSize(48, 48)
                                  << false << QString();
    QTest::newRow("CUR") << ico({ { QSize(32, 32), dib(QSize(32, 32)) } }, 2) << QSize(32, 32)
                         << false << QString();

    // Icons: the directory's sizes are only claims.
    QTest::newRow("ICO claiming 16 x 16, holding a larger PNG")
        << ico({ { QSize(16, 16), png(QSize(300, 200)) } }) << QSize(300, 200) << false
        << QString();
    QTest::newRow("ICO claiming 16 x 16, holding a PNG bomb")
        << ico({ { QSize(16, 16), TestData::pngDeclaring(46000, 46000) } }) << QSize() << true
        << QStringLiteral("ICO 第 1 个图标中的 PNG 尺寸 46000 × 46000 像素超过上限");
    // The first entry is harmless, so this row fails if the check stops there. Entries are
    // numbered from 1 in the message.
    QTest::newRow("ICO whose second entry is a PNG bomb")
        << ico({ { QSize(16, 16), png(QSize(16, 16)) },
                 { QSize(32, 32), TestData::pngDeclaring(4097, 4096) } })
        << QSize() << true << QStringLiteral("ICO 第 2 个图标中的 PNG 尺寸 4097 × 4096");
    QTest::newRow("CUR holding a PNG bomb")
        << ico({ { QSize(16, 16), TestData::pngDeclaring(20000, 20000) } }, 2) << QSize() << true
        << tooLarge.arg(20000).arg(20000);
    QTest::newRow("ICO whose PNG carries a text bomb")
        << ico({ { QSize(16, 16), png(QSize(16, 16), 8, 6, false, { zTXt(8000000) }) } }) << QSize()
        << true << metadata;
    // The entries share the same bytes, so neither their number nor the repeated reference may
    // count against the file.
    QTest::newRow("ICO of 2000 entries sharing one PNG")
        << icoSharing(QSize(16, 16), png(QSize(16, 16)), 2000) << QSize(16, 16) << false
        << QString();
    QByteArray longEntry = ico({ { QSize(16, 16), png(QSize(16, 16)) } });
    // The directory entry starts after the 6-byte file header and keeps its data length 8 bytes
    // in, hence offset 14. The bytes are little-endian: 0x7fffffff, or 2147483647.
    longEntry.replace(14, 4, QByteArray("\xff\xff\xff\x7f", 4)); // its length
    QTest::newRow("ICO entry declaring 2 GiB of PNG")
        << longEntry << QSize() << true
        << QStringLiteral("ICO 第 1 个图标声明的数据长度 2147483647 字节超过整个文件");
    // A 0 in the icon directory stands for 256, and this bitmap has sides of 300. It is far below
    // the pixel limit, so the answer is an unreadable size and not tooLarge.
    QTest::newRow("ICO whose BMP entry is larger than icons are")
        << ico({ { QSize(0, 0), dib(QSize(300, 300)) } }) << QSize() << false << unreadable;

    // GIF: the canvas is the logical screen, whatever the frames; the codes
    // of a frame stand for any number of pixels.
    QTest::newRow("GIF screen of 40000 x 6000, frame of 1 x 1")
        << gif(QSize(40000, 6000), { { QRect(0, 0, 1, 1), gifPixels(1) } }) << QSize() << true
        << QStringLiteral("GIF 画布尺寸 40000 × 6000 像素超过上限");
    // Without a screen size the canvas reaches to the frame's far corner: 3000 + 50 by 10 + 40.
    QTest::newRow("GIF screen of 0 x 0: the first frame's extent")
        << gif(QSize(0, 0), { { QRect(3000, 10, 50, 40), gifPixels(50 * 40) } }) << QSize(3050, 50)
        << false << QString();
    // 60000 + 50 gives a side of 60050. The area is only 2402000 pixels, so it is the side limit
    // that refuses it.
    QTest::newRow("GIF screen of 0 x 0, frame far out")
        << gif(QSize(0, 0), { { QRect(60000, 0, 50, 40), gifPixels(50 * 40) } }) << QSize() << true
        << tooLarge.arg(60050).arg(40);
    QTest::newRow("GIF frame larger than the screen")
        << gif(QSize(40, 30), { { QRect(0, 0, 1000, 1000), gifPixels(1000 * 1000) } })
        << QSize(40, 30) << false << QString();
    // The frame covers just 1200 pixels; what counts is how many its codes expand to. One more
    // than the maximum is refused in the next row.
    QTest::newRow("GIF codes standing for 16 megapixels exactly")
        << gif(QSize(40, 30), { { QRect(0, 0, 40, 30), gifPixels(PictureSurvey::maxFramePixels) } })
        << QSize(40, 30) << false << QString();
    QTest::newRow("GIF codes standing for one pixel more")
        << gif(QSize(40, 30),
               { { QRect(0, 0, 40, 30), gifPixels(PictureSurvey::maxFramePixels + 1) } })
        << QSize() << true << QStringLiteral("GIF 第 1 帧的 LZW 数据展开为超过 16777216 个像素");
    // The first two frames expand to exactly their 1200 pixels. The third covers 12 and expands to
    // 50000000, so each frame's codes have to be counted, not just the first one's.
    QTest::newRow("GIF LZW bomb in the third frame")
        << gif(QSize(40, 30),
               { { QRect(0, 0, 40, 30), gifPixels(1200) },
                 { QRect(0, 0, 40, 30), gifPixels(1200) },
                 { QRect(0, 0, 4, 3), gifPixels(50000000) } })
        << QSize() << true << QStringLiteral("GIF 第 3 帧");

    // JPEG: every scan is a pass over the whole picture.
    const QByteArray progressive = jpeg(QSize(40, 30), true); // 10 scans
    // The 10 scans of the original and 90 repeats make 100, the most accepted; 91 repeats make
    // 101.
    QTest::newRow("JPEG of 100 scans")
        << withRepeatedLastScan(progressive, 90) << QSize(40, 30) << false << QString();
    QTest::newRow("JPEG of 101 scans")
        << withRepeatedLastScan(progressive, 91) << QSize() << true << scans;
    // Each scan marker gets two junk bytes and an extra 0xff in front. JPEG allows such fill bytes
    // before a marker, so a walk that expects markers at exact positions would lose count of the
    // 210 scans.
    QTest::newRow("JPEG scans behind junk and fill bytes")
        << withRepeatedLastScan(progressive, 200)
               .replace(QByteArray("\xff\xda", 2), QByteArray("\x00\x17\xff\xff\xda", 5))
        << QSize() << true << scans;
    QTest::newRow("JPEG declaring 4097 x 4096")
        << withFrameSize(jpeg(QSize(40, 30), false), QSize(4097, 4096)) << QSize() << true
        << tooLarge.arg(4097).arg(4096);
    // The largest size a JPEG's 16-bit fields can hold. Its area, 4294836225, no longer fits a
    // signed 32-bit int.
    QTest::newRow("JPEG declaring 65535 x 65535")
        << withFrameSize(progressive, QSize(65535, 65535)) << QSize() << true
        << tooLarge.arg(65535).arg(65535);
    // One byte per comment keeps the total size negligible, so only the limit on the number of
    // segments is at work here and in the next row.
    QTest::newRow("JPEG of 1000 comments")
        << withSegments(jpeg(QSize(40, 30), false), 0xfe, 1000, "c") << QSize(40, 30) << false
        << QString();
    QTest::newRow("JPEG of 1001 comments")
        << withSegments(jpeg(QSize(40, 30), false), 0xfe, 1001, "c") << QSize() << true << segments;
    // 65533 bytes is the most one segment can carry. 64 of them make 4194112 bytes, just under the
    // limit of 4194304, and the 65th brings the sum to 4259645.
    QTest::newRow("JPEG of 65 full APP1 segments")
        << withSegments(jpeg(QSize(40, 30), false), 0xe1, 65, QByteArray(65533, 'x')) << QSize()
        << true << metadata;
    // The same amount of data as in the row above, but in a kind of segment that does not count
    // towards the metadata limit.
    QTest::newRow("JPEG of 65 full APP9 segments, which no one keeps")
        << withSegments(jpeg(QSize(40, 30), false), 0xe9, 65, QByteArray(65533, 'x'))
        << QSize(40, 30) << false << QString();

    // PNG: libpng inflates text and profile chunks and keeps them, and Qt
    // copies the texts.
    const auto withChunks = [](const QList<PngChunk> &before, const QList<PngChunk> &after = {}) {
        return png(QSize(16, 16), 8, 6, false, before, after);
    };
    // Makes a chunk of exactly size bytes: 8 for the keyword and its NUL, the rest filler. The
    // keyword counts towards the limit too, so size must be at least 8.
    const auto text = [](qint64 size) {
        return PngChunk { "tEXt", QByteArray("Comment\0", 8) + QByteArray(int(size - 8), 'a') };
    };
    QTest::newRow("PNG text of 4 MiB exactly")
        << withChunks({ text(PictureSurvey::maxMetadataBytes) }) << QSize(16, 16) << false
        << QString();
    QTest::newRow("PNG text of one byte more")
        << withChunks({ text(PictureSurvey::maxMetadataBytes + 1) }) << QSize() << true << metadata;
    // A chunk's length is read before the chunk: libpng allocates it first.
    QByteArray declaring = withChunks({ text(100) });
    // A PNG chunk's length stands in the 4 bytes before its type, big-endian. Only the declaration
    // becomes 2147483647; the chunk still holds 100 bytes.
    declaring.replace(declaring.indexOf("tEXt") - 4, 4, QByteArray("\x7f\xff\xff\xff", 4));
    QTest::newRow("PNG text declaring 2 GiB") << declaring << QSize() << true << metadata;
    QTest::newRow("PNG zTXt bomb")
        << withChunks({ zTXt(100000000) }) << QSize() << true << metadata;
    QTest::newRow("PNG iTXt bomb")
        << withChunks({ iTXt(100000000) }) << QSize() << true << metadata;
    QTest::newRow("PNG iCCP bomb")
        << withChunks({ iCCP(100000000) }) << QSize() << true << metadata;
    // No text exceeds the limit alone, and two make only 3000000 bytes. The third brings the sum
    // to 4500000, so the total has to run across zTXt and iTXt alike.
    QTest::newRow("PNG texts adding up")
        << withChunks({ zTXt(1500000), iTXt(1500000), zTXt(1500000) }) << QSize() << true
        << metadata;
    // Text chunks may also follow the image data, so the walk must not stop at the first IDAT.
    QTest::newRow("PNG text after the image data")
        << withChunks({}, { zTXt(5000000) }) << QSize() << true << metadata;
    QList<PngChunk> texts;
    // 1001 chunks of 3 bytes are 3003 bytes in all, so the number of texts is what gets this file
    // refused.
    for (int i = 0; i < 1001; ++i)
        texts.append({ "tEXt", QByteArray("k\0v", 3) });
    QTest::newRow("PNG of 1001 texts") << withChunks(texts) << QSize() << true << segments;
    // The chunk is appended behind IEND, where a PNG ends. The same text counted when it stood
    // before that point.
    QTest::newRow("PNG text after its end, never read")
        << withChunks({}).append(TestData::pngChunk("zTXt", zTXt(5000000).data)) << QSize(16, 16)
        << false << QString();
}

// Runs one row. A problem must be reported exactly when no decoded size is expected; the QVERIFY2
// calls print the actual problem text, which shows what a failing row was refused for.
void TestPictureReader::read()
{
    QFETCH(QByteArray, bytes);
    QFETCH(QSize, decoded);
    QFETCH(bool, tooLarge);
    QFETCH(QString, why);

    const PictureReader::Result result = PictureReader::read(bytes);
    QVERIFY2(result.problem.isEmpty() == decoded.isValid(), qPrintable(result.problem));
    QVERIFY2(result.problem.contains(why), qPrintable(result.problem));
    // A refused picture leaves a null image, whose size is 0 x 0 and not the invalid QSize() of
    // the table.
    QCOMPARE(result.image.size(), decoded.isValid() ? decoded : QSize(0, 0));
    QCOMPARE(result.tooLarge, tooLarge);
    // The walk found the size the decoder gave.
    if (decoded.isValid())
        QCOMPARE(PictureSurvey::of(bytes).pictureSize(), decoded);
}

QTEST_GUILESS_MAIN(TestPictureReader)
#include "tst_picturereader.moc"
