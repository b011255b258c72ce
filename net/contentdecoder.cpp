#include "net/contentdecoder.h"

#include <zlib.h>

namespace {

const QByteArray gzipMagic("\x1f\x8b", 2);

} // namespace

struct ContentDecoder::Inflater
{
    enum class State {
        InStream, // inflating, or waiting for the first bytes of a stream
        AfterStream, // a stream ended: another gzip member may follow
        Ignoring, // whatever follows the compressed data
    };

    z_stream stream {};
    bool started = false;
    bool raw = false; // neither a gzip nor a zlib header: raw deflate
    int streamsEnded = 0;
    bool producedOutput = false;
    State state = State::InStream;
    QByteArray unanswered; // all input so far while nothing came out of it
    QByteArray trailing; // bytes after the end of a stream, until they are known

    ~Inflater() { stop(); }

    bool start()
    {
        stream = z_stream {};
        started = inflateInit2(&stream, raw ? -MAX_WBITS : MAX_WBITS + 32) == Z_OK;
        return started;
    }

    void stop()
    {
        if (started)
            inflateEnd(&stream);
        started = false;
    }

    // Feeds input to the current stream. Returns false for corrupt data; sets
    // rest to the input left over when the stream ended or a fallback starts
    // again from the beginning.
    bool inflateSome(const QByteArray &input, QByteArray *output, qint64 limit, QByteArray *rest)
    {
        rest->clear();
        if (!started && !start())
            return false;
        if (!producedOutput && streamsEnded == 0)
            unanswered.append(input);

        stream.next_in = reinterpret_cast<Bytef *>(const_cast<char *>(input.constData()));
        stream.avail_in = uInt(input.size());
        char buffer[64 * 1024];
        while (output->size() <= limit) {
            const qint64 room = limit + 1 - output->size();
            stream.next_out = reinterpret_cast<Bytef *>(buffer);
            stream.avail_out = uInt(qMin<qint64>(sizeof buffer, room));
            const uInt offered = stream.avail_out;
            const int result = inflate(&stream, Z_NO_FLUSH);
            const uInt produced = offered - stream.avail_out;
            if (produced > 0) {
                output->append(buffer, int(produced));
                producedOutput = true;
                unanswered.clear();
            }
            if (result == Z_STREAM_END) {
                *rest = QByteArray(reinterpret_cast<const char *>(stream.next_in),
                                   int(stream.avail_in));
                stop();
                ++streamsEnded;
                state = State::AfterStream;
                return true;
            }
            if (result == Z_DATA_ERROR || result == Z_NEED_DICT) {
                // No header we know, and nothing decoded yet: raw deflate, as
                // some servers send for "deflate".
                if (raw || producedOutput || streamsEnded > 0)
                    return false;
                stop();
                raw = true;
                *rest = unanswered;
                unanswered.clear();
                return true;
            }
            if (result != Z_OK && result != Z_BUF_ERROR)
                return false;
            // Done with this input once it is all taken and nothing is left to write.
            if (result == Z_BUF_ERROR || (stream.avail_in == 0 && stream.avail_out != 0))
                break;
        }
        return true;
    }

    bool decode(const QByteArray &input, QByteArray *output, qint64 limit)
    {
        QByteArray pending = input;
        while (!pending.isEmpty() && output->size() <= limit) {
            switch (state) {
            case State::InStream: {
                QByteArray rest;
                if (!inflateSome(pending, output, limit, &rest))
                    return false;
                pending = rest;
                break;
            }
            case State::AfterStream:
                trailing.append(pending);
                pending.clear();
                if (trailing.size() < gzipMagic.size())
                    break;
                if (trailing.startsWith(gzipMagic)) {
                    state = State::InStream; // another gzip member
                    pending = trailing;
                } else {
                    state = State::Ignoring;
                }
                trailing.clear();
                break;
            case State::Ignoring:
                pending.clear();
                break;
            }
        }
        return true;
    }

    bool isComplete() const
    {
        if (state != State::InStream)
            return true;
        // Nothing at all arrived: an empty body is an empty body.
        return !started && streamsEnded == 0 && unanswered.isEmpty();
    }
};

ContentDecoder::ContentDecoder(const QByteArray &contentEncoding)
{
    const QByteArray encoding = contentEncoding.trimmed().toLower();
    if (encoding.isEmpty() || encoding == "identity")
        return;
    if (encoding == "gzip" || encoding == "x-gzip" || encoding == "deflate") {
        m_inflater = std::make_unique<Inflater>();
        return;
    }
    const QString named = QString::fromLatin1(contentEncoding.trimmed());
    m_error = encoding.contains(',')
        ? QStringLiteral("回复使用了多重内容编码 \"%1\"，无法解码").arg(named)
        : QStringLiteral("回复的内容编码 \"%1\" 无法解码").arg(named);
}

ContentDecoder::~ContentDecoder() = default;

bool ContentDecoder::decode(const QByteArray &input, QByteArray *output, qint64 limit)
{
    if (!m_error.isEmpty())
        return false;
    if (!m_inflater) {
        output->append(input.left(int(qMax<qint64>(0, limit + 1 - output->size()))));
        return true;
    }
    if (!m_inflater->decode(input, output, limit)) {
        m_error = QStringLiteral("回复的压缩数据有误");
        return false;
    }
    return true;
}

bool ContentDecoder::isComplete() const
{
    return m_error.isEmpty() && (!m_inflater || m_inflater->isComplete());
}

QString ContentDecoder::error() const
{
    return m_error;
}
