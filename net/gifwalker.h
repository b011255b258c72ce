#pragma once

#include <QString>

class PictureBytes;
class PictureSurvey;

// Walks a GIF as Qt's own GIF decoder reads it, block by block and code by
// code. The canvas Qt allocates is the logical screen, or where a side of it
// is zero, the first frame's extent; every frame is clipped to it. What
// costs work is a frame's codes: each stands for a string of up to 4096
// pixels, every one of which the decoder works through, inside the canvas or
// not, until the frame's data ends. The walk follows the decoder's code table
// and adds up the length of every code's string, each found once per table.
namespace GifWalker {

bool recognises(const PictureBytes &bytes);

// Reports to survey; returns why the size cannot be read, or nothing.
QString walk(const PictureBytes &gif, PictureSurvey *survey);

} // namespace GifWalker
