#include "net/icowalker.h"

#include "net/picturebytes.h"
#include "net/picturesurvey.h"
#include "net/pngwalker.h"

namespace {

constexpr qint64 directoryLength = 6;
constexpr qint64 entryLength = 16;
constexpr qint64 bmpHeaderLength = 40;
constexpr int largestBmpSide = 256;

// One entry of the directory: the size it claims, its bits per pixel, how
// long its data is said to be and where it starts.
struct Entry
{
    quint8 width; // 0 means 256, or for a BMP, the BMP's own
    quint8 height;
    quint16 bitCount;
    quint32 length;
    quint32 offset;
};

Entry entryAt(const PictureBytes &ico, int index)
{
    const qint64 at = directoryLength + entryLength * index;
    return { ico.byte(at), ico.byte(at + 1), ico.littleEndian16(at + 6), ico.littleEndian32(at + 8),
             ico.littleEndian32(at + 12) };
}

// The size the decoder gives a BMP entry: the directory's, or where it says 0,
// the BMP header's (whose height counts the mask too). Invalid when the
// decoder gives it no picture.
QSize bmpEntrySize(const PictureBytes &ico, const Entry &entry)
{
    const PictureBytes header = ico.mid(entry.offset, bmpHeaderLength);
    if (!header.has(0, bmpHeaderLength))
        return QSize();
    const quint16 bits = header.littleEndian16(14) ? header.littleEndian16(14) : entry.bitCount;
    if (bits != 1 && bits != 4 && bits != 8 && bits != 16 && bits != 24 && bits != 32)
        return QSize();
    const int width = entry.width ? entry.width : int(header.littleEndian32(4));
    const int height = entry.height ? entry.height : int(header.littleEndian32(8) / 2);
    if (width <= 0 || height <= 0 || width > largestBmpSide || height > largestBmpSide)
        return QSize();
    return QSize(width, height);
}

} // namespace

namespace IcoWalker {

bool recognises(const PictureBytes &bytes)
{
    // No magic number: the six values Qt's decoder looks at in the directory
    // and its first entry.
    if (!bytes.has(0, directoryLength + entryLength))
        return false;
    const quint16 type = bytes.littleEndian16(2);
    const Entry first = entryAt(bytes, 0);
    return bytes.littleEndian16(0) == 0 && (type == 1 || type == 2) && bytes.byte(9) == 0
        && (bytes.littleEndian16(10) <= 1 || type == 2) && (first.bitCount <= 32 || type == 2)
        && first.length >= bmpHeaderLength;
}

QString walk(const PictureBytes &ico, PictureSurvey *survey)
{
    const int count = ico.littleEndian16(4);
    for (int index = 0; index < count; ++index) {
        if (!ico.has(directoryLength + entryLength * index, entryLength))
            break; // the decoder reads no entry beyond the data
        const Entry entry = entryAt(ico, index);
        const QString what = QStringLiteral("ICO 第 %1 个图标").arg(index + 1);
        QString unreadable;
        // The decoder looks for a PNG signature at the entry's offset, then
        // decodes as much of the data as the directory says there is.
        if (PngWalker::recognises(ico.mid(entry.offset, 8))) {
            // Qt reads the directory's length into a buffer of that size first.
            if (!survey->buffers(entry.length, what))
                break;
            unreadable = PngWalker::walk(ico.mid(entry.offset, entry.length), survey,
                                         what + QStringLiteral("中的 PNG "), index > 0);
        } else {
            const QSize size = bmpEntrySize(ico, entry);
            if (size.isValid())
                survey->allocates(size.width(), size.height(), what);
            else
                unreadable = QStringLiteral("%1既不是 PNG，也不是可读的 BMP").arg(what);
        }
        // Only the first entry is decoded: another one that cannot be read
        // costs nothing.
        if (index == 0 && !unreadable.isEmpty())
            return unreadable;
        if (survey->isRefused())
            break;
    }
    return QString();
}

} // namespace IcoWalker
