#pragma once

#include <QByteArray>
#include <QImage>
#include <QString>

// Decodes pictures downloaded from the service. The size a picture's header
// declares is read first: a picture larger than the limits below is never
// decoded, since a few bytes can declare gigabytes of pixels.
namespace PictureReader {

constexpr qint64 maxPixels = 16 * 1024 * 1024;
constexpr int maxSide = 16384;

struct Result
{
    QImage image; // null unless the picture was decoded
    QString problem; // why not, for the log and for the service check
    bool tooLarge = false; // refused for its declared size, not decoded at all
};

Result read(const QByteArray &bytes);

} // namespace PictureReader
