#include "net/contentdecoder.h"

#include <zlib.h>

struct ContentDecoder::Inflater
{
    z_stream stream {};
    bool deflate = false; // deflate may come with or without its zlib header
    bool started = false;
    bool ended = false;

    ~Inflater()
    {
        if (started)
            inflateEnd(&stream);
    }

    bool start(const QByteArray &firstBytes)
    {
        int windowBits = 15 + 32; // a gzip or zlib header, detected
        if (deflate && firstBytes.size() >= 2) {
            const auto first = uchar(firstBytes.at(0));
            const auto second = uchar(firstBytes.at(1));
            const bool zlibHeader =
                (first & 0x0f) == Z_DEFLATED && (first * 256 + second) % 31 == 0;
            if (!zlibHeader)
                windowBits = -15; // raw deflate data
        }
        started = inflateInit2(&stream, windowBits) == Z_OK;
        return started;
    }
};

ContentDecoder::ContentDecoder(const QByteArray &contentEncoding)
{
    const QByteArray encoding = contentEncoding.trimmed().toLower();
    if (encoding == "gzip" || encoding == "x-gzip" || encoding == "deflate") {
        m_inflater = std::make_unique<Inflater>();
        m_inflater->deflate = encoding == "deflate";
    }
}

ContentDecoder::~ContentDecoder() = default;

bool ContentDecoder::decode(const QByteArray &input, QByteArray *output, qint64 limit)
{
    if (!m_inflater) {
        output->append(input.left(int(qMax<qint64>(0, limit + 1 - output->size()))));
        return true;
    }
    if (input.isEmpty())
        return true;
    Inflater &inflater = *m_inflater;
    if (!inflater.started && !inflater.start(input))
        return false;

    z_stream &stream = inflater.stream;
    stream.next_in = reinterpret_cast<Bytef *>(const_cast<char *>(input.constData()));
    stream.avail_in = uInt(input.size());
    char buffer[64 * 1024];
    while (output->size() <= limit) {
        if (inflater.ended) {
            if (stream.avail_in == 0)
                break;
            // Another gzip member follows the first one.
            if (inflateReset(&stream) != Z_OK)
                return false;
            inflater.ended = false;
        }
        const qint64 room = limit + 1 - output->size();
        stream.next_out = reinterpret_cast<Bytef *>(buffer);
        stream.avail_out = uInt(qMin<qint64>(sizeof buffer, room));
        const uInt offered = stream.avail_out;
        const int result = inflate(&stream, Z_NO_FLUSH);
        if (result == Z_STREAM_END)
            inflater.ended = true;
        else if (result != Z_OK && result != Z_BUF_ERROR)
            return false;
        output->append(buffer, int(offered - stream.avail_out));
        // Done with this input once it is all taken and nothing is left to write.
        if (result == Z_BUF_ERROR || (stream.avail_in == 0 && stream.avail_out != 0))
            break;
    }
    return true;
}

bool ContentDecoder::isComplete() const
{
    return !m_inflater || !m_inflater->started || m_inflater->ended;
}
