#pragma once

#include <QByteArray>
#include <QList>
#include <QRect>
#include <QSize>

// Picture files made byte by byte, honest or hostile, for the reader's tests
// and for the program's: what a header claims and what the data holds are
// chosen separately, so each file shows one trick.
namespace CraftedPictures {

struct PngChunk
{
    QByteArray type;
    QByteArray data;
};

// A PNG of size pixels whose rows are all there (all zero: a few kilobytes
// for millions of pixels), of the given bit depth and colour type (0 grey,
// 2 RGB, 3 palette, 4 grey and alpha, 6 RGBA), Adam7-interlaced if asked.
// The chunks in before go between the header and the data, those in after
// between the data and the end.
QByteArray png(const QSize &size, int bitDepth = 8, int colourType = 6, bool interlaced = false,
               const QList<PngChunk> &before = {}, const QList<PngChunk> &after = {});

// Text and profile chunks whose contents inflate to size bytes of 'a'.
PngChunk zTXt(qint64 size);
PngChunk iTXt(qint64 size);
PngChunk iCCP(qint64 size);

// The same PNG with its image data cut into IDAT chunks of chunkSize bytes.
QByteArray splitIdat(const QByteArray &png, int chunkSize);

struct IcoEntry
{
    QSize claimed; // what the directory says; a side of 256 is written as 0
    QByteArray data; // a PNG file, or a BMP without its file header (dib())
};

// An icon (type 1) or cursor (type 2) file: the directory, then each entry's
// data in turn.
QByteArray ico(const QList<IcoEntry> &entries, int type = 1);

// An icon whose count entries all claim claimed and all point at one data.
QByteArray icoSharing(const QSize &claimed, const QByteArray &data, int count);

// An icon's 32-bit BMP entry of size pixels, as icons carry it: a
// BITMAPINFOHEADER of twice the height (picture and mask), then the pixels
// and the mask.
QByteArray dib(const QSize &size);

// A BMP file: the file header, a 40-byte info header (or headerSize bytes;
// 12 is the old OS/2 one), a palette for 8 bits and fewer, then dataBytes
// bytes of zeros (-1: every row that width, height and bitCount need). A
// negative height is a picture stored top row first.
QByteArray bmp(int width, int height, int bitCount = 24, int compression = 0, qint64 dataBytes = -1,
               int headerSize = 40);

struct GifFrame
{
    QRect rect; // where the frame lies on the logical screen
    QByteArray lzw; // the LZW-coded pixels (gifPixels()), without sub-blocks
    bool interlaced = false;
};

// A GIF89a of the given logical screen with a global palette of 256 grey
// colours and the frames in turn.
QByteArray gif(const QSize &screen, const QList<GifFrame> &frames);

// LZW data, with an 8-bit minimum code size, that stands for exactly pixels
// pixels of colour 0, coded as any encoder codes a run of one colour: each
// code one pixel longer than the last until the table is full, then the
// longest (3839 pixels) over and over. pixels far beyond a frame's width ×
// height is the LZW bomb: 12 bits that stand for thousands of pixels.
QByteArray gifPixels(qint64 pixels);

// A JPEG of size pixels of one grey, baseline or progressive as Qt writes it.
QByteArray jpeg(const QSize &size, bool progressive);

// The JPEG with its frame header saying size, its data unchanged.
QByteArray withFrameSize(const QByteArray &jpeg, const QSize &size);

// The JPEG with its last scan repeated extraScans times more: a refinement
// scan of a uniform picture, a few dozen bytes, that the decoder works
// through over the whole picture each time.
QByteArray withRepeatedLastScan(const QByteArray &jpeg, int extraScans);

// The JPEG with count segments of marker (0xFE a comment, 0xE1 APP1 …)
// carrying payload right after its start.
QByteArray withSegments(const QByteArray &jpeg, int marker, int count, const QByteArray &payload);

} // namespace CraftedPictures
