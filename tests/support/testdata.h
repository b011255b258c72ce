#pragma once

#include <QByteArray>
#include <QImage>

// Bytes for the fixture server to serve.
namespace TestData {

QByteArray png(const QImage &image);

// One PNG chunk: its length, type, data and CRC.
QByteArray pngChunk(const QByteArray &type, const QByteArray &data);

// A PNG whose header declares width × height pixels but whose data holds only
// a few rows: tiny to send, enormous to decode.
QByteArray pngDeclaring(int width, int height);

// The bytes in gzip format, as a service sends them with
// "Content-Encoding: gzip".
QByteArray gzip(const QByteArray &bytes);

// The bytes with a zlib header (what "Content-Encoding: deflate" means), and
// as raw deflate data without any header (what some servers send instead).
QByteArray zlib(const QByteArray &bytes);
QByteArray rawDeflate(const QByteArray &bytes);

// size bytes of zeros in gzip format, made without ever holding them whole.
QByteArray gzippedZeros(qint64 size);

// size copies of byte in zlib format, made alike.
QByteArray zlibRepeating(char byte, qint64 size);

} // namespace TestData
