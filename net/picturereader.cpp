#include "net/picturereader.h"

#include <QBuffer>
#include <QImageReader>

namespace PictureReader {

Result read(const QByteArray &bytes)
{
    Result result;
    QByteArray data(bytes);
    QBuffer buffer(&data);
    buffer.open(QIODevice::ReadOnly);
    QImageReader reader(&buffer);
    reader.setDecideFormatFromContent(true);
    if (!reader.canRead()) {
        result.problem = QStringLiteral("不是可识别的图片");
        return result;
    }

    // Only a size the header declares tells what decoding would cost.
    const QSize size = reader.size();
    if (!size.isValid()) {
        result.problem = QStringLiteral("图片的尺寸无法读取：%1").arg(reader.errorString());
        return result;
    }
    if (size.width() > maxSide || size.height() > maxSide
        || qint64(size.width()) * size.height() > maxPixels) {
        result.tooLarge = true;
        result.problem = QStringLiteral("图片尺寸 %1 × %2 像素超过上限（每边 %3 像素，共 %4 像素）")
                             .arg(size.width())
                             .arg(size.height())
                             .arg(maxSide)
                             .arg(maxPixels);
        return result;
    }

    result.image = reader.read();
    if (result.image.isNull())
        result.problem = QStringLiteral("图片无法解码：%1").arg(reader.errorString());
    return result;
}

} // namespace PictureReader
