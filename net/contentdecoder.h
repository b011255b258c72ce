#pragma once

#include <QByteArray>
#include <QString>

#include <memory>

// Undoes the content encoding of a reply body as the body arrives, as web
// browsers do, and never produces much more than the caller is willing to
// hold: a small compressed reply cannot inflate past a limit.
//
// "gzip", "x-gzip" and "deflate" are inflated alike: a gzip or zlib header is
// recognised, and data with neither is read as raw deflate, a choice made
// before any output and within the first maxHeldBytes. Several gzip members
// follow each other; other bytes after the end of the compressed data are
// ignored. No encoding (or "identity") passes the body through; a list of
// encodings or any other encoding cannot be decoded.
//
// What it cannot use yet it keeps only so far: a body may decode to nothing
// for ever (empty deflate blocks), and the caller must limit the bytes it
// reads as well as those decoded.
class ContentDecoder
{
public:
    // contentEncoding is the reply's Content-Encoding header.
    explicit ContentDecoder(const QByteArray &contentEncoding);
    ~ContentDecoder();

    // Decodes input onto the end of output, and stops as soon as output is
    // longer than limit (it is then limit + 1 bytes long). Returns false when
    // the body cannot be decoded; error() says why.
    bool decode(const QByteArray &input, QByteArray *output, qint64 limit);

    // Whether the encoded body ended where its encoding says it ends.
    bool isComplete() const;

    // Why the body cannot be decoded; empty while it can.
    QString error() const;

    // How many bytes of input the decoder keeps because it cannot use them
    // yet. It never keeps more than maxHeldBytes.
    qint64 heldBytes() const;

    static constexpr qint64 maxHeldBytes = 32 * 1024;
    // A gzip header (with its file name, comment and extra field) longer than
    // this cannot be decoded.
    static constexpr qint64 maxHeaderBytes = 32 * 1024;

private:
    Q_DISABLE_COPY_MOVE(ContentDecoder)

    struct Inflater;
    std::unique_ptr<Inflater> m_inflater; // none: nothing to undo, or nothing that can be
    QString m_error;
};
