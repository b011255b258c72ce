#include "net/gifwalker.h"

#include "net/picturebytes.h"
#include "net/picturesurvey.h"

#include <array>
#include <memory>

namespace {

constexpr int maxCodeBits = 12;
constexpr int tableSize = 1 << maxCodeBits;
// The decoder stops with an error once a string it unwinds is this long.
constexpr int longestString = 2 * tableSize;

// The pixels one frame's LZW data stands for, as Qt's decoder reads the
// codes: the same table, code widths, clear and end codes and errors, but a
// string's length instead of its pixels. A length is found by following its
// prefixes back to one already known in this table (a generation: the table
// starts again at every clear code), so each code costs little however long
// its string, and the whole walk grows with the data, not with what it
// stands for.
class LzwTally
{
public:
    // Starts a frame. The table's entries need no clearing: only those added
    // since the last start or clear code are ever looked up.
    void start(int minimumCodeSize)
    {
        m_clear = 1 << minimumCodeSize;
        m_minimumCodeSize = minimumCodeSize;
        m_needFirst = true;
        m_bits = 0;
        m_bitCount = 0;
        m_pixels = 0;
        restart();
    }

    // Feeds one sub-block; returns false once the data has ended (the end
    // code, or an error that stops the decoder).
    bool feed(const PictureBytes &block)
    {
        for (qint64 i = 0; i < block.size(); ++i) {
            m_bits |= quint32(block.byte(i)) << m_bitCount;
            m_bitCount += 8;
            while (m_bitCount >= m_codeSize) {
                const int code = int(m_bits & ((1u << m_codeSize) - 1));
                m_bits >>= m_codeSize;
                m_bitCount -= m_codeSize;
                if (!take(code))
                    return false;
            }
        }
        return true;
    }

    qint64 pixels() const { return m_pixels; }

private:
    void restart()
    {
        m_codeSize = m_minimumCodeSize + 1;
        m_nextCode = m_clear + 2;
        m_widerAt = 2 * m_clear;
        ++m_generation;
    }

    bool take(int code)
    {
        if (code == m_clear) {
            if (!m_needFirst)
                restart();
            m_needFirst = true;
            return true;
        }
        if (code == m_clear + 1)
            return false;
        if (m_needFirst) {
            m_previous = code;
            m_needFirst = false;
            ++m_pixels;
            return true;
        }
        qint64 length = 0;
        int unwound = code;
        if (code >= m_nextCode) {
            length = 1; // the previous string and its own first pixel
            unwound = m_previous;
        }
        const qint64 rest = lengthOf(unwound);
        if (rest < 0)
            return false;
        length += rest;
        if (length > longestString)
            return false;
        if (m_nextCode < tableSize) {
            m_prefix[m_nextCode] = m_previous;
            m_known[m_nextCode] = 0;
            ++m_nextCode;
            if (m_nextCode >= m_widerAt && m_widerAt < tableSize) {
                m_widerAt *= 2;
                ++m_codeSize;
            }
        }
        m_previous = code;
        m_pixels += length;
        return true;
    }

    // The length of code's string, or -1 where the decoder stops: a prefix
    // not yet in the table, one that is its own prefix, or a string too long.
    qint64 lengthOf(int code)
    {
        int depth = 0;
        while (code >= m_clear + 2) {
            // With 12-bit codes the first table entry lies beyond the table.
            if (code >= m_nextCode || code >= tableSize)
                return -1;
            if (m_known[code] == m_generation)
                break;
            if (code == m_prefix[code] || depth == longestString)
                return -1;
            m_chain[depth++] = code;
            code = m_prefix[code];
        }
        qint64 length = code >= m_clear + 2 ? m_length[code] : 1;
        while (depth > 0) {
            const int known = m_chain[--depth];
            m_length[known] = ++length;
            m_known[known] = m_generation;
        }
        return length;
    }

    int m_clear = 0;
    int m_minimumCodeSize = 0;
    int m_codeSize = 0;
    int m_nextCode = 0;
    int m_widerAt = 0;
    bool m_needFirst = true;
    int m_previous = 0;
    quint32 m_bits = 0;
    int m_bitCount = 0;
    qint64 m_pixels = 0;
    quint32 m_generation = 0;
    std::array<int, tableSize> m_prefix {};
    std::array<quint32, tableSize> m_known {}; // the generation m_length holds for
    std::array<qint64, tableSize> m_length {};
    std::array<int, longestString> m_chain {}; // the prefixes being unwound
};

// Skips a chain of sub-blocks from at; returns where it ends, or -1 at the
// end of the data.
qint64 skipBlocks(const PictureBytes &gif, qint64 at)
{
    while (gif.has(at, 1)) {
        const quint8 size = gif.byte(at);
        at += 1 + size;
        if (size == 0)
            return at;
    }
    return -1;
}

} // namespace

namespace GifWalker {

bool recognises(const PictureBytes &bytes)
{
    return bytes.startsWith("GIF87a", 6) || bytes.startsWith("GIF89a", 6);
}

QString walk(const PictureBytes &gif, PictureSurvey *survey)
{
    // The logical screen: its size, then whether a global palette follows
    // and its size.
    if (!gif.has(6, 7))
        return QStringLiteral("GIF 的逻辑屏幕描述不完整");
    int screenWidth = gif.littleEndian16(6);
    int screenHeight = gif.littleEndian16(8);
    const quint8 flags = gif.byte(10);
    qint64 at = 13;
    if (flags & 0x80)
        at += 3 * (2 << (flags & 7));

    int frame = 0;
    const auto tally = std::make_unique<LzwTally>(); // its table is large for a stack
    while (gif.has(at, 1)) {
        const quint8 introducer = gif.byte(at++);
        if (introducer == '!') {
            // An extension: the decoder takes the first block of a graphic
            // control or application extension whatever its size byte
            // says, then the sub-blocks that follow, as it does any other.
            const quint8 label = gif.byte(at++);
            if (label == 0xf9 || label == 0xff) {
                const bool looping = label == 0xff && gif.mid(at + 1, 8).startsWith("NETSCAPE", 8);
                at += 1 + gif.byte(at);
                if (looping && gif.has(at, 1)) {
                    const quint8 size = gif.byte(at++);
                    if (size == 0)
                        continue;
                    at += size;
                }
            }
            at = skipBlocks(gif, at);
            if (at < 0)
                break;
            continue;
        }
        if (introducer != ',')
            break; // the trailer, or what the decoder stops at
        if (!gif.has(at, 9))
            break;
        const int left = gif.littleEndian16(at);
        const int top = gif.littleEndian16(at + 2);
        const int width = gif.littleEndian16(at + 4);
        const int height = gif.littleEndian16(at + 6);
        const quint8 frameFlags = gif.byte(at + 8);
        at += 9;
        ++frame;
        if (frame == 1) {
            // The decoder's own rules for a screen it does not believe.
            if (screenWidth / 10 > qMax(width, 16384))
                screenWidth = -1;
            if (screenHeight / 10 > qMax(height, 16384))
                screenHeight = -1;
            if (screenWidth <= 0)
                screenWidth = left + width;
            if (screenHeight <= 0)
                screenHeight = top + height;
            if (!survey->allocates(screenWidth, screenHeight, QStringLiteral("GIF 画布")))
                return QString();
        }
        if (frameFlags & 0x80)
            at += 3 * (2 << (frameFlags & 7));
        if (!gif.has(at, 1))
            break;
        const int minimumCodeSize = gif.byte(at++);
        if (minimumCodeSize > maxCodeBits)
            break; // the decoder stops
        tally->start(minimumCodeSize);
        bool coding = true;
        while (gif.has(at, 1)) {
            const quint8 size = gif.byte(at++);
            if (size == 0)
                break;
            if (coding) {
                coding = tally->feed(gif.mid(at, size));
                if (!survey->emitsFrame(frame, tally->pixels()))
                    return QString();
            }
            at += size;
        }
    }
    if (frame == 0)
        return QStringLiteral("GIF 里没有图像");
    return QString();
}

} // namespace GifWalker
