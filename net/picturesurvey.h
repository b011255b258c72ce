#pragma once

#include <QByteArray>
#include <QSize>
#include <QString>

// What decoding a picture would cost, found by walking its bytes the way the
// decoder of its format reads them, and held against the limits below.
// Nothing is decoded here. The format walkers report what the decoder would
// do: a picture it would allocate (every ICO entry, a GIF's canvas, …), a
// JPEG scan it would work through, the pixels a GIF frame's codes stand for,
// metadata it would keep beside the pixels. The first report past a limit
// refuses the picture; so does a picture whose size cannot be found, or one
// in a format the program does not decode.
//
// The limits are our own checks of the bytes, the same on every platform,
// whichever build of the PNG and JPEG libraries Qt decodes with.
class PictureSurvey
{
public:
    // A decoded picture has at most 4096 × 4096 pixels, and no side longer
    // than maxSide.
    static constexpr qint64 maxPixels = 16 * 1024 * 1024;
    static constexpr int maxSide = 16384;
    // A JPEG's decoder works through the whole picture once for every scan.
    // Encoders write 1 (baseline) to 18 (progressive CMYK); at 4096 × 4096,
    // 100 scans decode in about three times the time of the 10 an encoder
    // writes (bench/README.md).
    static constexpr int maxScans = 100;
    // The pixels one GIF frame's codes stand for: a frame emits its width ×
    // height, but a few bits can stand for thousands of pixels, each one
    // worked through even where the frame lies outside the canvas.
    static constexpr qint64 maxFramePixels = maxPixels;
    // What the decoder keeps beside the pixels, inflated: PNG text and ICC
    // profiles, JPEG comments, Exif and ICC segments, which Qt copies again
    // into the picture's texts.
    static constexpr qint64 maxMetadataBytes = 4 * 1024 * 1024;
    static constexpr int maxMetadataItems = 1000;

    // Walks bytes. Their format is what their first bytes say, as Qt tells
    // it from the content: PNG, JPEG, GIF, BMP, ICO or CUR; any other is
    // refused.
    static PictureSurvey of(const QByteArray &bytes);

    // For the walkers: the decoder will allocate a picture of width × height
    // (what names it in a refusal: "图片", "GIF 画布" …), allocate a buffer for
    // bytes it is told are there, work through one more scan, emit pixels for
    // a GIF's frame (counted from 1) so far, keep bytes of metadata as one
    // item. Each returns whether the picture may still be decoded, so that a
    // walk stops at the first refusal.
    bool allocates(qint64 width, qint64 height, const QString &what);
    bool buffers(qint64 bytes, const QString &what);
    bool decodesScan();
    bool emitsFrame(int frame, qint64 pixels);
    bool keeps(qint64 bytes);
    // How much more metadata may be kept: a walker inflates no more than this.
    qint64 metadataRoom() const { return maxMetadataBytes - m_metadataBytes; }

    // Refuses the picture: why says what could not be read.
    void cannotRead(const QString &why);

    bool isRefused() const { return !m_problem.isEmpty(); }
    // Refused for a limit, rather than for what it is or for broken bytes.
    bool isOverLimit() const { return m_overLimit; }
    // Why it is refused, for the log and the service check.
    const QString &problem() const { return m_problem; }
    // The Qt image format to decode it as ("png", "jpeg", "gif", "bmp", "ico").
    const QByteArray &format() const { return m_format; }
    // The size of the picture decoding gives: the first one allocated.
    const QSize &pictureSize() const { return m_pictureSize; }

private:
    PictureSurvey(const QByteArray &format, qint64 fileBytes);

    bool refuse(const QString &problem, bool overLimit);

    QByteArray m_format;
    qint64 m_fileBytes = 0;
    QString m_problem;
    bool m_overLimit = false;
    QSize m_pictureSize;
    bool m_allocated = false;
    int m_scans = 0;
    qint64 m_metadataBytes = 0;
    int m_metadataItems = 0;
};
