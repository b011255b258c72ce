#pragma once

#include <QString>

class PictureBytes;
class PictureSurvey;

// Walks a BMP's headers as Qt's own BMP decoder reads them: the picture it
// allocates is the info header's width by the height's magnitude (a negative
// height is a picture stored top row first), whatever the rows that follow
// hold. Run-length coded rows cost no more work than the picture's pixels.
namespace BmpWalker {

bool recognises(const PictureBytes &bytes);

// Reports to survey; returns why the size cannot be read, or nothing.
QString walk(const PictureBytes &bmp, PictureSurvey *survey);

} // namespace BmpWalker
