#pragma once

#include <QByteArray>

#include <memory>

// Undoes the content encoding of a reply body (gzip or deflate) as the body
// arrives, and never produces much more than the caller is willing to hold:
// a small compressed reply cannot inflate past a limit.
class ContentDecoder
{
public:
    // contentEncoding is the reply's Content-Encoding header; a body in any
    // encoding but gzip and deflate passes through unchanged.
    explicit ContentDecoder(const QByteArray &contentEncoding);
    ~ContentDecoder();

    // Decodes input onto the end of output, and stops as soon as output is
    // longer than limit (it is then limit + 1 bytes long). Returns false when
    // the encoded data is corrupt.
    bool decode(const QByteArray &input, QByteArray *output, qint64 limit);

    // Whether the encoded body ended where its encoding says it ends.
    bool isComplete() const;

private:
    Q_DISABLE_COPY_MOVE(ContentDecoder)

    struct Inflater;
    std::unique_ptr<Inflater> m_inflater; // none: no encoding to undo
};
