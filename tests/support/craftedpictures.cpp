/*
 * Builds PNG, ICO, BMP, GIF and JPEG files in memory by appending header fields and filler data to
 * byte arrays. The append helpers fix the byte order: little-endian for ICO, BMP and GIF,
 * big-endian for PNG and JPEG. Where the caller supplies the data, the sizes in the headers aren't
 * checked against it, so the two can disagree. GIF pixels come from an LZW coder that tracks the
 * decoder's table; JPEGs come from Qt's writer and are then patched or lengthened.
 */
#include "craftedpictures.h"

#include "testdata.h"

#include <QBuffer>
#include <QImage>
#include <QImageWriter>
#include <QtEndian>

namespace {

void appendLE16(QByteArray *bytes, int value)
{
    uchar raw[2];
    qToLittleEndian<quint16>(quint16(value), raw);
    bytes->append(reinterpret_cast<const char *>(raw), 2);
}

// Takes 64 bits so that callers can pass sums without narrowing them. A negative value is stored
// in two's complement, which bmp() relies on: a height of -2 becomes FE FF FF FF.
void appendLE32(QByteArray *bytes, qint64 value)
{
    uchar raw[4];
    qToLittleEndian<quint32>(quint32(value), raw);
    bytes->append(reinterpret_cast<const char *>(raw), 4);
}

void appendBE16(QByteArray *bytes, int value)
{
    uchar raw[2];
    qToBigEndian<quint16>(quint16(value), raw);
    bytes->append(reinterpret_cast<const char *>(raw), 2);
}

void appendBE32(QByteArray *bytes, qint64 value)
{
    uchar raw[4];
    qToBigEndian<quint32>(quint32(value), raw);
    bytes->append(reinterpret_cast<const char *>(raw), 4);
}

const QByteArray pngSignature("\x89PNG\r\n\x1a\n", 8);

// Samples per pixel, which png() multiplies by the bit depth: colour type 6 at depth 8 gives 4 * 8
// = 32 bits. Grey and palette images share the default of one.
int pngChannels(int colourType)
{
    switch (colourType) {
    case 2:
        return 3;
    case 4:
        return 2;
    case 6:
        return 4;
    default:
        return 1;
    }
}

// The bytes of image data a PNG of this shape holds: for each row of each
// pass, a filter byte and the row's pixels.
qint64 pngDataBytes(const QSize &size, int bitsPerPixel, bool interlaced)
{
    struct Pass
    {
        int x, y, dx, dy;
    };
    static const Pass whole[] = { { 0, 0, 1, 1 } };
    static const Pass adam7[] = { { 0, 0, 8, 8 }, { 4, 0, 8, 8 }, { 0, 4, 4, 8 }, { 2, 0, 4, 4 },
                                  { 0, 2, 2, 4 }, { 1, 0, 2, 2 }, { 0, 1, 1, 2 } };
    qint64 bytes = 0;
    const auto add = [&](const Pass &pass) {
        // Rounds up, so a partly covered step still counts. In the second pass an image 5 pixels
        // wide has (5 - 4 + 7) / 8 = 1 column, one 4 pixels wide has 7 / 8 = 0.
        const qint64 columns = (size.width() - pass.x + pass.dx - 1) / pass.dx;
        const qint64 rows = (size.height() - pass.y + pass.dy - 1) / pass.dy;
        // A pass without pixels has no filter bytes either, so it must add nothing. Rows are
        // padded to whole bytes: 10 pixels of 1 bit take 1 + 17 / 8 = 3.
        if (columns > 0 && rows > 0)
            bytes += rows * (1 + (columns * bitsPerPixel + 7) / 8);
    };
    if (interlaced) {
        for (const Pass &pass : adam7)
            add(pass);
    } else {
        add(whole[0]);
    }
    return bytes;
}

CraftedPictures::PngChunk compressedChunk(const QByteArray &type, const QByteArray &head,
                                          qint64 size)
{
    return { type, head + TestData::zlibRepeating('a', size) };
}

} // namespace

namespace CraftedPictures {

QByteArray png(const QSize &size, int bitDepth, int colourType, bool interlaced,
               const QList<PngChunk> &before, const QList<PngChunk> &after)
{
    QByteArray header;
    appendBE32(&header, size.width());
    appendBE32(&header, size.height());
    header.append(char(bitDepth));
    header.append(char(colourType));
    header.append('\0'); // deflate
    header.append('\0'); // adaptive filtering
    header.append(char(interlaced ? 1 : 0));

    QByteArray file = pngSignature + TestData::pngChunk("IHDR", header);
    // One entry for each index the depth can express: depth 4 gives 16 colours, 48 bytes. A
    // decoder needs the palette ahead of the image data.
    if (colourType == 3)
        file += TestData::pngChunk("PLTE", QByteArray(3 * (1 << bitDepth), '\x40'));
    for (const PngChunk &chunk : before)
        file += TestData::pngChunk(chunk.type, chunk.data);
    const qint64 data = pngDataBytes(size, bitDepth * pngChannels(colourType), interlaced);
    file += TestData::pngChunk("IDAT", TestData::zlibRepeating('\0', data));
    for (const PngChunk &chunk : after)
        file += TestData::pngChunk(chunk.type, chunk.data);
    return file + TestData::pngChunk("IEND", QByteArray());
}

PngChunk zTXt(qint64 size)
{
    // The length is given because the text holds zero bytes, and the constructor would otherwise
    // stop at the first. That one ends the keyword; the second selects deflate.
    return compressedChunk("zTXt", QByteArray("Comment\0\0", 9), size);
}

PngChunk iTXt(qint64 size)
{
    // Keyword, compressed, deflate, no language, no translated keyword.
    return compressedChunk("iTXt", QByteArray("XML:com.adobe.xmp\0\1\0\0\0", 22), size);
}

PngChunk iCCP(qint64 size)
{
    return compressedChunk("iCCP", QByteArray("icc\0\0", 5), size);
}

// Joins the contents of the IDAT chunks and cuts them anew: 10 bytes with a chunkSize of 4 become
// 4, 4 and 2. chunkSize must be above zero, since the last loop advances by it.
QByteArray splitIdat(const QByteArray &png, int chunkSize)
{
    QByteArray head;
    QByteArray data;
    QByteArray tail;
    int at = pngSignature.size();
    // Besides its contents a chunk takes 12 bytes: length, type and checksum, 4 each.
    while (at + 12 <= png.size()) {
        const int length = int(qFromBigEndian<quint32>(png.constData() + at));
        const QByteArray type = png.mid(at + 4, 4);
        const QByteArray chunk = png.mid(at, 12 + length);
        // Once data has been gathered, other chunks belong behind it. mid(8, length) leaves out
        // the old checksum, which wouldn't match the new pieces.
        if (type == "IDAT")
            data += chunk.mid(8, length);
        else if (data.isEmpty())
            head += chunk;
        else
            tail += chunk;
        at += 12 + length;
    }
    QByteArray split = pngSignature + head;
    for (int from = 0; from < data.size(); from += chunkSize)
        split += TestData::pngChunk("IDAT", data.mid(from, chunkSize));
    return split + tail;
}

QByteArray ico(const QList<IcoEntry> &entries, int type)
{
    QByteArray file;
    appendLE16(&file, 0);
    appendLE16(&file, type);
    appendLE16(&file, entries.size());
    // The first picture follows the 6-byte header and a 16-byte record per entry: with two entries
    // it starts at 6 + 32 = 38.
    qint64 offset = 6 + 16 * entries.size();
    for (const IcoEntry &entry : entries) {
        file.append(char(entry.claimed.width() & 0xff));
        file.append(char(entry.claimed.height() & 0xff));
        file.append('\0'); // colours
        file.append('\0'); // reserved
        appendLE16(&file, type == 1 ? 1 : 0); // planes, or the hot spot's x
        appendLE16(&file, type == 1 ? 32 : 0); // bits per pixel, or the hot spot's y
        appendLE32(&file, entry.data.size());
        appendLE32(&file, offset);
        offset += entry.data.size();
    }
    for (const IcoEntry &entry : entries)
        file += entry.data;
    return file;
}

QByteArray icoSharing(const QSize &claimed, const QByteArray &data, int count)
{
    QByteArray file;
    appendLE16(&file, 0);
    appendLE16(&file, 1);
    appendLE16(&file, count);
    // The data is stored once, so a further entry costs 16 bytes while still pointing at a whole
    // picture. With three entries the common offset is 54.
    const qint64 offset = 6 + 16 * qint64(count);
    for (int i = 0; i < count; ++i) {
        file.append(char(claimed.width() & 0xff));
        file.append(char(claimed.height() & 0xff));
        file.append(QByteArray(2, '\0'));
        appendLE16(&file, 1);
        appendLE16(&file, 32);
        appendLE32(&file, data.size());
        appendLE32(&file, offset);
    }
    return file + data;
}

QByteArray dib(const QSize &size)
{
    QByteArray entry;
    appendLE32(&entry, 40);
    appendLE32(&entry, size.width());
    appendLE32(&entry, 2 * size.height());
    appendLE16(&entry, 1);
    appendLE16(&entry, 32);
    entry.append(QByteArray(24, '\0')); // no compression, sizes, resolution, palette
    // The mask has 1 bit per pixel, its rows padded to 4 bytes: 16 pixels take 4, 33 take 8. A 16
    // × 16 picture gets (64 + 4) * 16 = 1088 bytes.
    const qint64 maskRow = (size.width() + 31) / 32 * 4;
    entry.append(QByteArray(int((4 * size.width() + maskRow) * size.height()), '\0'));
    return entry;
}

// headerSize is 12 or at least 40: the longer form writes 40 bytes of fields and fills the rest
// with zeros.
QByteArray bmp(int width, int height, int bitCount, int compression, qint64 dataBytes,
               int headerSize)
{
    QByteArray info;
    appendLE32(&info, headerSize);
    if (headerSize == 12) {
        appendLE16(&info, width);
        appendLE16(&info, height);
        appendLE16(&info, 1);
        appendLE16(&info, bitCount);
    } else {
        appendLE32(&info, width);
        appendLE32(&info, height);
        appendLE16(&info, 1);
        appendLE16(&info, bitCount);
        appendLE32(&info, compression);
        info.append(QByteArray(20, '\0')); // image size, resolution, palette sizes
        info.append(QByteArray(headerSize - 40, '\0'));
    }
    // The shift multiplies the entry size by the number of colours: 8 bits give 768 bytes after
    // the 12-byte header and 1024 after the others.
    if (bitCount <= 8)
        info.append(QByteArray((headerSize == 12 ? 3 : 4) << bitCount, '\x40'));

    // Rows are padded to 4 bytes: 5 pixels of 24 bits take (120 + 31) / 32 * 4 = 16. The sign of
    // height gives the row order, so it is dropped here.
    if (dataBytes < 0)
        dataBytes = (qint64(width) * bitCount + 31) / 32 * 4 * qAbs(qint64(height));
    QByteArray file("BM");
    appendLE32(&file, 14 + info.size() + dataBytes);
    appendLE32(&file, 0);
    appendLE32(&file, 14 + info.size());
    return file + info + QByteArray(int(dataBytes), '\0');
}

QByteArray gif(const QSize &screen, const QList<GifFrame> &frames)
{
    QByteArray file("GIF89a");
    appendLE16(&file, screen.width());
    appendLE16(&file, screen.height());
    file.append('\xf7'); // a global palette of 256 colours
    file.append('\0'); // background colour
    file.append('\0'); // aspect ratio
    for (int i = 0; i < 256; ++i)
        file.append(QByteArray(3, char(i)));
    for (const GifFrame &frame : frames) {
        file.append(',');
        appendLE16(&file, frame.rect.x());
        appendLE16(&file, frame.rect.y());
        appendLE16(&file, frame.rect.width());
        appendLE16(&file, frame.rect.height());
        // The top bit stays clear, so the frame has no local palette and uses the global one.
        file.append(frame.interlaced ? '\x40' : '\0');
        // Has to agree with gifPixels(), whose clear code of 256 and first width of 9 bits follow
        // from 8.
        file.append('\x08'); // minimum code size
        // A sub-block's length is one byte, so 600 bytes become 255, 255 and 90. The zero length
        // after the loop ends the frame's data.
        for (int at = 0; at < frame.lzw.size(); at += 255) {
            const QByteArray block = frame.lzw.mid(at, 255);
            file.append(char(block.size()));
            file.append(block);
        }
        file.append('\0');
    }
    file.append(';');
    return file;
}

QByteArray gifPixels(qint64 pixels)
{
    // The decoder's state, followed code by code: it widens the codes as its
    // table grows, and stops growing it at 4096 entries.
    constexpr int clear = 256;
    constexpr int end = clear + 1;
    int codeSize = 9;
    int next = clear + 2; // the entry the next code after the first adds
    QByteArray out;
    quint32 bits = 0;
    int bitCount = 0;
    // Packs codes lowest bit first. At most 7 bits stay behind between calls, so even a 12-bit
    // code fits the 32-bit buffer.
    const auto put = [&](int code) {
        bits |= quint32(code) << bitCount;
        bitCount += codeSize;
        while (bitCount >= 8) {
            out.append(char(bits & 0xff));
            bits >>= 8;
            bitCount -= 8;
        }
    };

    put(clear);
    qint64 left = pixels;
    if (left > 0) {
        put(0); // one pixel
        --left;
    }
    int longest = 1; // pixels of the longest string in the table
    // For 6 pixels the codes are 0, 258 and 259, standing for 1, 2 and 3 pixels. For 5, the last 2
    // pixels use entry 258 again.
    while (left > 0) {
        // The next entry stands for one pixel more than the longest; once the
        // table is full, the longest is used over and over; at the end the
        // entry of exactly the pixels left (length n is entry clear + n).
        int code;
        qint64 length;
        if (left > longest && next < 4096) {
            // The decoder has yet to add this entry. It forms it from the previous string and that
            // string's first pixel, which gives the right run as the pixels are all alike.
            code = next;
            length = longest + 1;
        } else if (left >= longest) {
            // A single pixel is sent as colour 0, since clear + 1 is the end code.
            code = longest == 1 ? 0 : clear + longest;
            length = longest;
        } else {
            code = left == 1 ? 0 : clear + int(left);
            length = left;
        }
        put(code);
        left -= length;
        if (next < 4096) {
            longest = qMax<int>(longest, next - clear);
            ++next;
            // After entry 511 the next code needs 10 bits. The width must change at the same code
            // as in the decoder, or the rest is misread.
            if (next == (1 << codeSize) && codeSize < 12)
                ++codeSize;
        }
    }
    put(end);
    if (bitCount > 0)
        out.append(char(bits & 0xff));
    return out;
}

QByteArray jpeg(const QSize &size, bool progressive)
{
    QImage image(size, QImage::Format_RGB32);
    image.fill(QColor(128, 128, 128));
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    QImageWriter writer(&buffer, "jpeg");
    writer.setProgressiveScanWrite(progressive);
    writer.write(image);
    return bytes;
}

QByteArray withFrameSize(const QByteArray &jpeg, const QSize &size)
{
    // Qt writes a baseline (C0) or progressive (C2) frame header: its length,
    // precision, height and width.
    int frame = jpeg.indexOf(QByteArray("\xff\xc0", 2));
    if (frame < 0)
        frame = jpeg.indexOf(QByteArray("\xff\xc2", 2));
    QByteArray changed = jpeg;
    // The marker and the length take 2 bytes each and the precision 1, which puts the height at 5
    // and the width at 7. One of the two frame headers must be present.
    qToBigEndian<quint16>(quint16(size.height()), changed.data() + frame + 5);
    qToBigEndian<quint16>(quint16(size.width()), changed.data() + frame + 7);
    return changed;
}

QByteArray withRepeatedLastScan(const QByteArray &jpeg, int extraScans)
{
    // Entropy-coded data never holds FF DA (an FF there is followed by 00 or
    // a restart marker), so the last FF DA starts the last scan.
    const int lastScan = jpeg.lastIndexOf(QByteArray("\xff\xda", 2));
    const int end = jpeg.size() - 2; // the end marker
    const QByteArray scan = jpeg.mid(lastScan, end - lastScan);
    QByteArray repeated;
    repeated.reserve(jpeg.size() + scan.size() * extraScans);
    // The copies go in before the end marker, because a decoder stops there.
    repeated.append(jpeg.constData(), end);
    for (int i = 0; i < extraScans; ++i)
        repeated.append(scan);
    return repeated + jpeg.mid(end);
}

QByteArray withSegments(const QByteArray &jpeg, int marker, int count, const QByteArray &payload)
{
    QByteArray segment;
    segment.append('\xff');
    segment.append(char(marker));
    // The length counts its own 2 bytes but not the marker: a payload of 10 gives 12, and the
    // largest that fits is 65533.
    appendBE16(&segment, payload.size() + 2);
    segment.append(payload);
    QByteArray file;
    file.reserve(jpeg.size() + segment.size() * count);
    file.append(jpeg.left(2));
    for (int i = 0; i < count; ++i)
        file.append(segment);
    return file + jpeg.mid(2);
}

} // namespace CraftedPictures
