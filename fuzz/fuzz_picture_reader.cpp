// Arbitrary bytes taken as a picture from the service, through the picture
// reader: the walk of its format, then, if it passes, Qt's decoder. Beyond
// crashing, leaking or undefined behaviour, any input that breaks what the
// reader promises stops the run:
//  - a decoded picture is within the pixel limits;
//  - it has the size the walk found, so the walk reads the bytes as the
//    decoder does;
//  - a refused picture is never decoded.
// run-fuzz.sh gives the run a memory limit (the whole process, and any one
// allocation) and a time limit for each input: a decoder that allocates,
// keeps or works more than the walk counted stops the run as well.

#include "net/picturereader.h"
#include "net/picturesurvey.h"

#include <QByteArray>
#include <QtGlobal>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>

namespace {

[[noreturn]] void broken(const char *what)
{
    std::fprintf(stderr, "fuzz_picture_reader: %s\n", what);
    std::abort();
}

// libpng's and libjpeg's warnings about broken data, one or more for
// nearly every input.
void quiet(QtMsgType, const QMessageLogContext &, const QString &) { }

} // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    qInstallMessageHandler(quiet);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    const QByteArray bytes(reinterpret_cast<const char *>(data), static_cast<int>(size));
    const PictureReader::Result result = PictureReader::read(bytes);
    const PictureSurvey survey = PictureSurvey::of(bytes);
    if (result.image.isNull())
        return 0;
    if (survey.isRefused())
        broken("a refused picture was decoded");
    const QSize decoded = result.image.size();
    if (decoded.width() > PictureSurvey::maxSide || decoded.height() > PictureSurvey::maxSide
        || qint64(decoded.width()) * decoded.height() > PictureSurvey::maxPixels)
        broken("a picture past the pixel limits was decoded");
    if (decoded != survey.pictureSize())
        broken("the decoder gave another size than the walk found");
    return 0;
}
