#pragma once

#include <QByteArray>
#include <QImage>
#include <QString>

// Decodes pictures downloaded from the service: PNG, JPEG, GIF, BMP, ICO and
// CUR, and no other format, whatever image plugins the machine has. Before
// anything decodes them, the bytes are walked as their decoder would read
// them (PictureSurvey): what the decoder would allocate and the work it would
// do are held against the limits, never what a header declares, and a
// picture past them is refused undecoded. A few bytes can declare gigabytes
// of pixels, hide a large PNG behind an icon's small directory entry, or
// stand for minutes of decoding.
//
// read() is a pure function of the bytes: it may run on any thread, on
// several at once.
namespace PictureReader {

struct Result
{
    QImage image; // null unless the picture was decoded
    QString problem; // why not, for the log and for the service check
    // Refused for a limit (its pixels, the work of decoding it, what it keeps
    // beside them), never decoded at all.
    bool tooLarge = false;
};

Result read(const QByteArray &bytes);

} // namespace PictureReader
