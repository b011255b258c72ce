/*
 * Makes compressed streams and PNG files in memory, including ones that unpack to far more than
 * they hold or declare a size their pixels do not fill. The compressing functions share
 * deflated(), which pulls input from a callback; the PNG built by hand wraps such a stream in
 * chunks from pngChunk().
 */
#include "testdata.h"

#include <QBuffer>
#include <QtEndian>

#include <zlib.h>

namespace {

// Deflates what produce() hands out, chunk by chunk, with the given zlib
// window bits (31: gzip, 15: zlib, -15: raw) and strategy.
template<typename Producer>
QByteArray deflated(int windowBits, Producer produce, int strategy = Z_DEFAULT_STRATEGY)
{
    z_stream stream {};
    if (deflateInit2(&stream, Z_BEST_COMPRESSION, Z_DEFLATED, windowBits, 9, strategy) != Z_OK)
        qFatal("deflateInit2 failed");
    QByteArray out;
    char buffer[64 * 1024];
    QByteArray input;
    bool last = false;
    do {
        // The callback replaces input and returns whether more will follow; the chunk that comes
        // with false is still compressed, as the last one.
        last = !produce(&input);
        stream.next_in = reinterpret_cast<Bytef *>(input.data());
        stream.avail_in = uInt(input.size());
        // A completely filled buffer may mean that zlib has more to give, so the same input is
        // continued until some room is left over.
        do {
            stream.next_out = reinterpret_cast<Bytef *>(buffer);
            stream.avail_out = sizeof buffer;
            deflate(&stream, last ? Z_FINISH : Z_NO_FLUSH);
            out.append(buffer, int(sizeof buffer - stream.avail_out));
        } while (stream.avail_out == 0);
    } while (!last);
    deflateEnd(&stream);
    return out;
}

// size copies of byte, deflated with the given window bits without ever
// holding them whole. Run-length matching finds what there is to find in
// them, and gigabytes take seconds rather than minutes.
QByteArray repeated(int windowBits, char byte, qint64 size)
{
    const QByteArray block(1024 * 1024, byte);
    qint64 remaining = size;
    // For 2.5 MiB the callback hands out 1, 1 and 0.5 MiB and returns true, true, false. A size of
    // 0 gives one empty chunk and thus a valid empty stream.
    return deflated(
        windowBits,
        [&](QByteArray *input) {
            *input = block.left(int(qMin<qint64>(remaining, block.size())));
            remaining -= input->size();
            return remaining > 0;
        },
        Z_RLE);
}

} // namespace

namespace TestData {

// The length counts the data alone, while the checksum covers type and data. An empty IEND chunk
// is therefore 4 + 4 + 0 + 4 = 12 bytes.
QByteArray pngChunk(const QByteArray &type, const QByteArray &data)
{
    QByteArray chunk;
    uchar length[4];
    qToBigEndian<quint32>(quint32(data.size()), length);
    chunk.append(reinterpret_cast<const char *>(length), 4);
    chunk.append(type);
    chunk.append(data);
    uLong crc = crc32(0L, Z_NULL, 0);
    crc = crc32(crc, reinterpret_cast<const Bytef *>(type.constData()), uInt(type.size()));
    crc = crc32(crc, reinterpret_cast<const Bytef *>(data.constData()), uInt(data.size()));
    uchar crcBytes[4];
    qToBigEndian<quint32>(quint32(crc), crcBytes);
    chunk.append(reinterpret_cast<const char *>(crcBytes), 4);
    return chunk;
}

QByteArray png(const QImage &image)
{
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return bytes;
}

QByteArray pngDeclaring(int width, int height)
{
    // Width and height take the first eight bytes, big-endian; the bytes not set below stay 0.
    QByteArray header(13, '\0');
    qToBigEndian<quint32>(quint32(width), reinterpret_cast<uchar *>(header.data()));
    qToBigEndian<quint32>(quint32(height), reinterpret_cast<uchar *>(header.data()) + 4);
    header[8] = 8; // bit depth
    header[9] = 6; // RGBA
    // Two rows of pixels: a filter byte and four bytes per pixel each.
    const QByteArray rows(2 * (1 + 4 * qint64(width)), '\0');
    bool given = false;
    const QByteArray data = deflated(15, [&](QByteArray *input) {
        *input = given ? QByteArray() : rows;
        given = true;
        return false;
    });
    return QByteArray("\x89PNG\r\n\x1a\n", 8) + pngChunk("IHDR", header) + pngChunk("IDAT", data)
        + pngChunk("IEND", QByteArray());
}

QByteArray gzip(const QByteArray &bytes)
{
    // The whole array goes in as a single, final chunk.
    return deflated(31, [&](QByteArray *input) {
        *input = bytes;
        return false;
    });
}

QByteArray zlib(const QByteArray &bytes)
{
    return deflated(15, [&](QByteArray *input) {
        *input = bytes;
        return false;
    });
}

QByteArray rawDeflate(const QByteArray &bytes)
{
    return deflated(-15, [&](QByteArray *input) {
        *input = bytes;
        return false;
    });
}

QByteArray gzippedZeros(qint64 size)
{
    return repeated(31, '\0', size);
}

QByteArray zlibRepeating(char byte, qint64 size)
{
    return repeated(15, byte, size);
}

} // namespace TestData
