#include "net/contentdecoder.h"

#include <zlib.h>

#include <limits>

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
    enum class Outcome { Decodable, Corrupt, HeaderTooLong };

    z_stream stream {};
    gz_header header {}; // only whether it is done: no name, comment or extra is kept
    bool started = false;
    bool raw = false; // neither a gzip nor a zlib header: raw deflate
    int streamsEnded = 0;
    qint64 headerFed = 0; // input given to this stream while its header went on
    bool mayFallBack = true; // raw deflate is still possible: unanswered is all the input
    bool anyInput = false;
    State state = State::InStream;
    QByteArray unanswered; // the input so far, while raw deflate is still possible
    QByteArray trailing; // bytes after the end of a stream, until they are known

    ~Inflater() { stop(); }

    bool start()
    {
        stream = z_stream {};
        header = gz_header {};
        headerFed = 0;
        if (inflateInit2(&stream, raw ? -MAX_WBITS : MAX_WBITS + 32) != Z_OK)
            return false;
        started = true;
        if (!raw && inflateGetHeader(&stream, &header) != Z_OK) {
            stop();
            return false;
        }
        return true;
    }

    void stop()
    {
        if (started)
            inflateEnd(&stream);
        started = false;
    }

    void closeFallback()
    {
        mayFallBack = false;
        unanswered.clear();
    }

    // How much more of the input may go in at once: while a header goes on or
    // raw deflate is still possible, only up to the bounds, so that whether
    // they are passed never depends on how the body is cut into reads.
    qint64 room() const
    {
        qint64 room = std::numeric_limits<qint64>::max();
        if (!raw && header.done == 0)
            room = qMin(room, maxHeaderBytes - headerFed);
        if (mayFallBack)
            room = qMin(room, maxHeldBytes - unanswered.size());
        return room;
    }

    // Feeds input to the current stream. Sets rest to the input left over
    // when the stream ended or a fallback starts again from the beginning.
    Outcome inflateSome(const QByteArray &input, QByteArray *output, qint64 limit, QByteArray *rest)
    {
        rest->clear();
        if (!started && !start())
            return Outcome::Corrupt;

        int at = 0; // how much of input went in
        bool needInput = true;
        stream.avail_in = 0; // what an earlier call left when it passed the limit is gone
        char buffer[64 * 1024];
        while (output->size() <= limit) {
            if (needInput) {
                if (at == input.size())
                    break;
                if (mayFallBack && unanswered.size() == maxHeldBytes)
                    closeFallback(); // so long without a sign: no fallback now
                if (!raw && header.done == 0 && headerFed == maxHeaderBytes)
                    return Outcome::HeaderTooLong;
                const int size = int(qMin<qint64>(input.size() - at, room()));
                const char *portion = input.constData() + at;
                at += size;
                if (mayFallBack)
                    unanswered.append(portion, size);
                if (!raw && header.done == 0)
                    headerFed += size;
                stream.next_in = reinterpret_cast<Bytef *>(const_cast<char *>(portion));
                stream.avail_in = uInt(size);
            }

            const qint64 space = limit + 1 - output->size();
            stream.next_out = reinterpret_cast<Bytef *>(buffer);
            stream.avail_out = uInt(qMin<qint64>(sizeof buffer, space));
            const uInt offered = stream.avail_out;
            const int result = inflate(&stream, Z_NO_FLUSH);
            const uInt produced = offered - stream.avail_out;
            if (produced > 0) {
                output->append(buffer, int(produced));
                closeFallback();
            }
            if (result == Z_STREAM_END) {
                *rest =
                    QByteArray(reinterpret_cast<const char *>(stream.next_in), int(stream.avail_in))
                    + input.mid(at);
                stop();
                ++streamsEnded;
                closeFallback();
                state = State::AfterStream;
                return Outcome::Decodable;
            }
            if (result == Z_DATA_ERROR || result == Z_NEED_DICT) {
                // No header we know, and nothing decoded yet from the first
                // bytes: raw deflate, as some servers send for "deflate".
                if (raw || !mayFallBack)
                    return Outcome::Corrupt;
                stop();
                raw = true;
                *rest = unanswered + input.mid(at);
                closeFallback();
                return Outcome::Decodable;
            }
            if (result != Z_OK && result != Z_BUF_ERROR)
                return Outcome::Corrupt;
            // Done with this portion once it is all taken and nothing is left
            // to write.
            needInput = result == Z_BUF_ERROR || (stream.avail_in == 0 && stream.avail_out != 0);
        }
        return Outcome::Decodable;
    }

    Outcome decode(const QByteArray &input, QByteArray *output, qint64 limit)
    {
        anyInput = anyInput || !input.isEmpty();
        QByteArray pending = input;
        while (!pending.isEmpty() && output->size() <= limit) {
            switch (state) {
            case State::InStream: {
                QByteArray rest;
                const Outcome outcome = inflateSome(pending, output, limit, &rest);
                if (outcome != Outcome::Decodable)
                    return outcome;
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
        return Outcome::Decodable;
    }

    bool isComplete() const
    {
        if (state != State::InStream)
            return true;
        // Nothing at all arrived: an empty body is an empty body.
        return !started && streamsEnded == 0 && !anyInput;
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
    switch (m_inflater->decode(input, output, limit)) {
    case Inflater::Outcome::Decodable:
        return true;
    case Inflater::Outcome::Corrupt:
        m_error = QStringLiteral("回复的压缩数据有误");
        break;
    case Inflater::Outcome::HeaderTooLong:
        m_error =
            QStringLiteral("回复的 gzip 头部超过 %1 KiB，无法解码").arg(maxHeaderBytes / 1024);
        break;
    }
    return false;
}

bool ContentDecoder::isComplete() const
{
    return m_error.isEmpty() && (!m_inflater || m_inflater->isComplete());
}

QString ContentDecoder::error() const
{
    return m_error;
}

qint64 ContentDecoder::heldBytes() const
{
    return m_inflater ? m_inflater->unanswered.size() + m_inflater->trailing.size() : 0;
}
