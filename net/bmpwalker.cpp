#include "net/bmpwalker.h"

#include "net/picturebytes.h"
#include "net/picturesurvey.h"

namespace {

constexpr qint64 fileHeaderLength = 14;

} // namespace

namespace BmpWalker {

bool recognises(const PictureBytes &bytes)
{
    return bytes.startsWith("BM", 2);
}

QString walk(const PictureBytes &bmp, PictureSurvey *survey)
{
    const qint64 info = fileHeaderLength;
    const quint32 infoLength = bmp.littleEndian32(info);
    qint64 width;
    qint64 height;
    // The decoder knows four info headers with 32-bit sizes; it reads any
    // other as the old OS/2 one, whose sizes are 16 bits.
    if (infoLength == 40 || infoLength == 64 || infoLength == 108 || infoLength == 124) {
        if (!bmp.has(info, infoLength))
            return QStringLiteral("BMP 的信息头不完整");
        width = qint32(bmp.littleEndian32(info + 4));
        height = qint32(bmp.littleEndian32(info + 8));
    } else {
        if (!bmp.has(info, 12))
            return QStringLiteral("BMP 的信息头不完整");
        width = qint16(bmp.littleEndian16(info + 4));
        height = qint16(bmp.littleEndian16(info + 6));
    }
    if (width <= 0 || height == 0)
        return QStringLiteral("BMP 的宽或高无效");
    survey->allocates(width, qAbs(height), QStringLiteral("图片"));
    return QString();
}

} // namespace BmpWalker
