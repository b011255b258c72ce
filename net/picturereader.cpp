#include "net/picturereader.h"

#include "net/picturesurvey.h"

#include <QBuffer>
#include <QImageReader>

namespace PictureReader {

Result read(const QByteArray &bytes)
{
    Result result;
    const PictureSurvey survey = PictureSurvey::of(bytes);
    if (survey.isRefused()) {
        result.problem = survey.problem();
        result.tooLarge = survey.isOverLimit();
        return result;
    }

    // The handler of the walked format and no other: never one chosen from
    // the content among every plugin installed.
    QByteArray data(bytes);
    QBuffer buffer(&data);
    buffer.open(QIODevice::ReadOnly);
    QImageReader reader(&buffer, survey.format());
    reader.setAutoDetectImageFormat(false);
    result.image = reader.read();
    if (result.image.isNull())
        result.problem = QStringLiteral("图片无法解码：%1").arg(reader.errorString());
    return result;
}

} // namespace PictureReader
