#pragma once

#include <QString>

class PictureBytes;
class PictureSurvey;

// Walks a PNG as libpng reads it: the header chunk first (the size of the
// picture Qt allocates), then every chunk up to the end chunk. Text chunks,
// the ICC profile, suggested palettes, Exif and calibration chunks are read
// whole into a buffer of their declared length and kept by libpng (the texts
// copied again by Qt), compressed ones inflated first: the declared length
// and what it inflates to count as metadata, inflated here no further than
// the survey has room for. The image data inflates to the picture's rows and
// no further, and is read in small pieces, so only the picture's size counts.
namespace PngWalker {

bool recognises(const PictureBytes &bytes);

// Reports to survey; returns why the size cannot be read, or nothing. what
// names the picture in a refusal ("图片", or an icon's entry). With sizeOnly
// the walk stops at the header: the picture is never decoded, only its size
// counts.
QString walk(const PictureBytes &png, PictureSurvey *survey, const QString &what,
             bool sizeOnly = false);
QString walk(const PictureBytes &png, PictureSurvey *survey);

} // namespace PngWalker
