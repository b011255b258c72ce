#include "net/jpegwalker.h"

#include "net/picturebytes.h"
#include "net/picturesurvey.h"

namespace {

enum Marker : quint8 {
    TEM = 0x01,
    SOF0 = 0xc0,
    DHT = 0xc4,
    JPG = 0xc8,
    DAC = 0xcc,
    SOF15 = 0xcf,
    RST0 = 0xd0,
    RST7 = 0xd7,
    SOI = 0xd8,
    EOI = 0xd9,
    SOS = 0xda,
    DQT = 0xdb,
    DNL = 0xdc,
    DRI = 0xdd,
    APP0 = 0xe0,
    APP1 = 0xe1,
    APP2 = 0xe2,
    APP15 = 0xef,
    COM = 0xfe,
};

bool isFrameHeader(quint8 marker)
{
    return marker >= SOF0 && marker <= SOF15 && marker != DHT && marker != JPG && marker != DAC;
}

bool isSegmentWithLength(quint8 marker)
{
    return isFrameHeader(marker) || marker == DHT || marker == JPG || marker == DAC || marker == SOS
        || marker == DQT || marker == DNL || marker == DRI || (marker >= APP0 && marker <= APP15)
        || marker == COM;
}

// The next marker from at on, as libjpeg finds it: anything before an FF is
// skipped, then any run of FF, and FF 00 is not a marker either. Sets at to
// just after the marker; returns 0 at the end of the data.
quint8 nextMarker(const PictureBytes &jpeg, qint64 *at)
{
    for (;;) {
        qint64 position = jpeg.indexOf(0xff, *at);
        while (jpeg.byte(position) == 0xff && jpeg.has(position, 1))
            ++position;
        if (!jpeg.has(position, 1))
            return 0;
        *at = position + 1;
        if (jpeg.byte(position) != 0)
            return jpeg.byte(position);
    }
}

// Skips the entropy-coded data of a scan: it ends at the first marker that is
// not a restart marker. Sets at to that marker's FF.
void skipScanData(const PictureBytes &jpeg, qint64 *at)
{
    for (;;) {
        const qint64 fill = jpeg.indexOf(0xff, *at);
        qint64 position = fill;
        while (jpeg.byte(position) == 0xff && jpeg.has(position, 1))
            ++position;
        const quint8 next = jpeg.byte(position);
        if (!jpeg.has(position, 1) || (next != 0 && (next < RST0 || next > RST7))) {
            *at = position - 1;
            return;
        }
        *at = position + 1;
    }
}

} // namespace

namespace JpegWalker {

bool recognises(const PictureBytes &bytes)
{
    return bytes.startsWith("\xff\xd8", 2);
}

QString walk(const PictureBytes &jpeg, PictureSurvey *survey)
{
    bool framed = false;
    qint64 at = 2;
    for (;;) {
        const quint8 marker = nextMarker(jpeg, &at);
        if (marker == 0 || marker == EOI || marker == SOI)
            break; // the end, or what libjpeg stops at
        if (marker == TEM || (marker >= RST0 && marker <= RST7))
            continue; // no length, nothing in it
        if (!isSegmentWithLength(marker) || !jpeg.has(at, 2))
            break; // libjpeg stops at a marker it does not know
        const quint16 length = jpeg.bigEndian16(at);
        if (length < 2)
            break;
        if (isFrameHeader(marker) && !framed) {
            // Precision, then the height and the width.
            if (!jpeg.has(at, 7))
                return QStringLiteral("JPEG 的帧头不完整");
            framed = true;
            if (!survey->allocates(jpeg.bigEndian16(at + 5), jpeg.bigEndian16(at + 3),
                                   QStringLiteral("图片")))
                return QString();
        } else if (marker == SOS) {
            if (!framed)
                return QStringLiteral("JPEG 的扫描在帧头之前");
            if (!survey->decodesScan())
                return QString();
            at += length;
            skipScanData(jpeg, &at);
            continue;
        } else if (marker == APP1 || marker == APP2 || marker == COM) {
            if (!survey->keeps(length - 2))
                return QString();
        }
        at += length;
    }
    return framed ? QString() : QStringLiteral("JPEG 没有帧头");
}

} // namespace JpegWalker
