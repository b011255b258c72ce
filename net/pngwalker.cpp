#include "net/pngwalker.h"

#include "net/picturebytes.h"
#include "net/picturesurvey.h"

#include <zlib.h>

#include <algorithm>
#include <iterator>

namespace {

const char signature[] = "\x89PNG\r\n\x1a\n";
constexpr qint64 signatureLength = 8;
constexpr quint32 largestChunk = 0x7fffffff; // libpng stops at a longer one

bool isType(const PictureBytes &png, qint64 at, const char *type)
{
    return png.mid(at + 4, 4).startsWith(type, 4);
}

// How many bytes the zlib stream at the start of compressed inflates to,
// counted up to limit + 1 and no further.
qint64 inflatedSize(const PictureBytes &compressed, qint64 limit)
{
    z_stream stream {};
    if (inflateInit(&stream) != Z_OK)
        return limit + 1; // cannot tell: as if too much
    // zlib takes its input in pieces of at most 4 GiB; a chunk is shorter.
    stream.next_in = const_cast<Bytef *>(compressed.data());
    stream.avail_in = uInt(compressed.size());
    qint64 total = 0;
    Bytef buffer[16 * 1024];
    for (;;) {
        stream.next_out = buffer;
        stream.avail_out = sizeof buffer;
        const int status = inflate(&stream, Z_NO_FLUSH);
        total += qint64(sizeof buffer - stream.avail_out);
        if (status != Z_OK || total > limit)
            break; // the end, broken data or all the input used up, or enough
    }
    inflateEnd(&stream);
    return qMin(total, limit + 1);
}

// The length of the text that ends at a zero byte from at on, within data;
// -1 when no zero byte ends it.
qint64 zeroTerminated(const PictureBytes &data, qint64 at)
{
    const qint64 end = data.indexOf(0, at);
    return end < data.size() ? end - at : -1;
}

// Reports what libpng keeps of one ancillary chunk; returns whether the walk
// may go on. libpng reads each of these chunks whole into a buffer of the
// length the chunk declares, then inflates the compressed ones: the declared
// length counts, and so does what it inflates to.
bool keepMetadata(const PictureBytes &png, qint64 at, PictureSurvey *survey)
{
    static const char *const whole[] = { "tEXt", "zTXt", "iTXt", "iCCP",
                                         "sPLT", "eXIf", "pCAL", "sCAL" };
    if (std::none_of(std::begin(whole), std::end(whole),
                     [&](const char *type) { return isType(png, at, type); }))
        return true;
    const qint64 declared = png.bigEndian32(at);
    const PictureBytes data = png.mid(at + 8, declared);
    const qint64 room = survey->metadataRoom() - declared;
    qint64 compressedAt = -1;
    if (isType(png, at, "zTXt") || isType(png, at, "iCCP")) {
        // Keyword (or profile name), zero byte, compression method, data.
        const qint64 keyword = zeroTerminated(data, 0);
        if (keyword >= 0)
            compressedAt = keyword + 2;
    } else if (isType(png, at, "iTXt")) {
        // Keyword, zero, compressed or not, method, language tag, zero,
        // translated keyword, zero, the text.
        const qint64 keyword = zeroTerminated(data, 0);
        const qint64 language = keyword < 0 ? -1 : zeroTerminated(data, keyword + 3);
        const qint64 translated =
            language < 0 ? -1 : zeroTerminated(data, keyword + 3 + language + 1);
        if (translated >= 0 && data.byte(keyword + 1) != 0)
            compressedAt = keyword + 3 + language + 1 + translated + 1;
    }
    const qint64 inflated =
        compressedAt < 0 || room < 0 ? 0 : inflatedSize(data.mid(compressedAt, data.size()), room);
    return survey->keeps(declared + inflated);
}

} // namespace

namespace PngWalker {

bool recognises(const PictureBytes &bytes)
{
    return bytes.startsWith(signature, signatureLength);
}

QString walk(const PictureBytes &png, PictureSurvey *survey)
{
    return walk(png, survey, QStringLiteral("图片"));
}

QString walk(const PictureBytes &png, PictureSurvey *survey, const QString &what, bool sizeOnly)
{
    if (!recognises(png))
        return QStringLiteral("不是 PNG");
    // libpng reads nothing before the header chunk, and it is 13 bytes long.
    qint64 at = signatureLength;
    if (!png.has(at, 8 + 13) || png.bigEndian32(at) != 13 || !isType(png, at, "IHDR"))
        return QStringLiteral("PNG 的第一个块不是 IHDR");
    const quint32 width = png.bigEndian32(at + 8);
    const quint32 height = png.bigEndian32(at + 12);
    if (width == 0 || height == 0)
        return QStringLiteral("PNG 的宽或高为 0");
    if (!survey->allocates(width, height, what) || sizeOnly)
        return QString();

    for (at += 8 + 13 + 4; png.has(at, 8);) {
        const quint32 length = png.bigEndian32(at);
        if (length > largestChunk || isType(png, at, "IEND"))
            break;
        if (!keepMetadata(png, at, survey))
            break;
        at += 8 + qint64(length) + 4;
    }
    return QString();
}

} // namespace PngWalker
