#pragma once

#include <QString>

class PictureBytes;
class PictureSurvey;

// Walks an icon or cursor file as Qt's ICO decoder reads it. Its directory's
// sizes are only claims: an entry whose data starts as a PNG is decoded as
// that PNG, whatever its size, and any other as a BMP of at most 256 × 256
// pixels. Every entry's real size counts; the first entry, the one decoding
// gives, is walked whole (its PNG's metadata too).
namespace IcoWalker {

bool recognises(const PictureBytes &bytes);

// Reports to survey; returns why the size cannot be read, or nothing.
QString walk(const PictureBytes &ico, PictureSurvey *survey);

} // namespace IcoWalker
