/*
 * Finds the walker for a picture's bytes and keeps the account that the walker reports to. of()
 * hands the survey to the walker, which calls allocates(), buffers() and the other report methods
 * as it goes. The first refusal stores its text, and from then on every report method answers
 * false, so the first reason stands. A survey without a problem text is one whose picture may be
 * decoded.
 */
#include "net/picturesurvey.h"

#include "net/bmpwalker.h"
#include "net/gifwalker.h"
#include "net/icowalker.h"
#include "net/jpegwalker.h"
#include "net/picturebytes.h"
#include "net/pngwalker.h"

namespace {

struct Format
{
    const char *name; // as Qt's image readers know it
    bool (*recognises)(const PictureBytes &bytes);
    // Why the picture's size cannot be read; empty when it can.
    QString (*walk)(const PictureBytes &bytes, PictureSurvey *survey);
};

// The formats vendors publish icons and pictures in, and only these: a
// machine may have Qt plugins for many more, none of them walked here.
const Format formats[] = {
    { "png", PngWalker::recognises, PngWalker::walk },
    { "jpeg", JpegWalker::recognises, JpegWalker::walk },
    { "gif", GifWalker::recognises, GifWalker::walk },
    { "bmp", BmpWalker::recognises, BmpWalker::walk },
    { "ico", IcoWalker::recognises, IcoWalker::walk }, // cursors too
};

} // namespace

PictureSurvey::PictureSurvey(const QByteArray &format, qint64 fileBytes)
    : m_format(format)
    , m_fileBytes(fileBytes)
{ }

PictureSurvey PictureSurvey::of(const QByteArray &bytes)
{
    const PictureBytes picture(bytes);
    // The first row that recognises the bytes decides: no later format is tried, even when its
    // walk fails.
    for (const Format &format : formats) {
        if (!format.recognises(picture))
            continue;
        PictureSurvey survey(format.name, bytes.size());
        // A walk that ends without a reason is not yet a success: a limit may have refused the
        // picture, or no size may have been reported, and the latter is turned into a refusal
        // here.
        const QString unreadable = format.walk(picture, &survey);
        if (!unreadable.isEmpty())
            survey.cannotRead(unreadable);
        else if (!survey.isRefused() && !survey.m_allocated)
            survey.cannotRead(QStringLiteral("没有找到图片的尺寸"));
        return survey;
    }
    PictureSurvey survey(QByteArray(), bytes.size());
    survey.refuse(QStringLiteral("不是 PNG、JPEG、GIF、BMP、ICO 或 CUR 图片"), false);
    return survey;
}

bool PictureSurvey::allocates(qint64 width, qint64 height, const QString &what)
{
    if (isRefused())
        return false;
    // The sides are compared first, so that huge claims are refused before they are multiplied.
    // 16384 × 1024 is exactly maxPixels and passes; 16384 × 1025 does not.
    if (width > maxSide || height > maxSide || width * height > maxPixels) {
        return refuse(QStringLiteral("%1尺寸 %2 × %3 像素超过上限（每边 %4 像素，共 %5 像素）")
                          .arg(what)
                          .arg(width)
                          .arg(height)
                          .arg(maxSide)
                          .arg(maxPixels),
                      true);
    }
    // Later pictures are checked too but leave the size alone: 32 × 32 followed by 256 × 256 stays
    // 32 × 32. The casts lose nothing, as both sides are within maxSide by now.
    if (!m_allocated) {
        m_allocated = true;
        m_pictureSize = QSize(int(width), int(height));
    }
    return true;
}

// A length read from the file is only a claim, but the decoder allocates it
// before it reads anything: it may claim no more than the whole file.
bool PictureSurvey::buffers(qint64 bytes, const QString &what)
{
    if (isRefused())
        return false;
    if (bytes > m_fileBytes) {
        return refuse(QStringLiteral("%1声明的数据长度 %2 字节超过整个文件（%3 字节）")
                          .arg(what)
                          .arg(bytes)
                          .arg(m_fileBytes),
                      true);
    }
    return true;
}

bool PictureSurvey::decodesScan()
{
    if (isRefused())
        return false;
    // Counted before the comparison: scan 100 passes, scan 101 is refused.
    if (++m_scans > maxScans) {
        return refuse(QStringLiteral("JPEG 的扫描超过 %1 个，解码的工作量超过上限").arg(maxScans),
                      true);
    }
    return true;
}

bool PictureSurvey::emitsFrame(int frame, qint64 pixels)
{
    if (isRefused())
        return false;
    // pixels is the frame's total so far, not an addition, so nothing is summed here and the limit
    // holds for each frame by itself.
    if (pixels > maxFramePixels) {
        return refuse(
            QStringLiteral("GIF 第 %1 帧的 LZW 数据展开为超过 %2 个像素，解码的工作量超过上限")
                .arg(frame)
                .arg(maxFramePixels),
            true);
    }
    return true;
}

bool PictureSurvey::keeps(qint64 bytes)
{
    if (isRefused())
        return false;
    // Both totals run over the whole picture. An item of 0 bytes still counts as an item, so many
    // tiny ones end at the 1001st.
    m_metadataBytes += bytes;
    if (m_metadataBytes > maxMetadataBytes) {
        return refuse(QStringLiteral("图片附带的元数据（文本、ICC 配置文件等）超过 %1 字节的上限")
                          .arg(maxMetadataBytes),
                      true);
    }
    if (++m_metadataItems > maxMetadataItems) {
        return refuse(QStringLiteral("图片附带的元数据段超过 %1 个的上限").arg(maxMetadataItems),
                      true);
    }
    return true;
}

void PictureSurvey::cannotRead(const QString &why)
{
    // An earlier refusal stays, or one for a limit would lose its over-limit mark.
    if (!isRefused())
        refuse(QStringLiteral("图片的尺寸无法读取：%1").arg(why), false);
}

bool PictureSurvey::refuse(const QString &problem, bool overLimit)
{
    // problem must not be empty, because isRefused() looks at nothing else. The result is false so
    // that a report method can return it directly.
    m_problem = problem;
    m_overLimit = overLimit;
    return false;
}
