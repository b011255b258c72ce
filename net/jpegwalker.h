#pragma once

#include <QString>

class PictureBytes;
class PictureSurvey;

// Walks a JPEG as libjpeg reads it, marker by marker to the end of the image,
// skipping what lies between markers as it does: the frame header gives the
// size of the picture Qt allocates; every scan is one more pass of the
// decoder over the picture (a progressive JPEG is decoded whole before any
// row comes out); comments and APP1 and APP2 segments (Exif, XMP, ICC) are
// kept by libjpeg for Qt, which copies the comments again into texts.
namespace JpegWalker {

bool recognises(const PictureBytes &bytes);

// Reports to survey; returns why the size cannot be read, or nothing.
QString walk(const PictureBytes &jpeg, PictureSurvey *survey);

} // namespace JpegWalker
