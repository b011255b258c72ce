#pragma once

#include <QByteArray>
#include <QtEndian>
#include <QtGlobal>

#include <cstring>

// A read-only view of a picture's bytes, or of a part of them, for the format
// walkers: every read is checked against the end, and a value beyond it reads
// as zero, so a walker asks has() before it trusts one.
class PictureBytes
{
public:
    PictureBytes() = default;
    explicit PictureBytes(const QByteArray &bytes)
        : m_data(reinterpret_cast<const uchar *>(bytes.constData()))
        , m_size(bytes.size())
    { }

    qint64 size() const { return m_size; }
    const uchar *data() const { return m_data; }

    // Whether count bytes from at are there.
    bool has(qint64 at, qint64 count) const
    {
        return at >= 0 && count >= 0 && at <= m_size && count <= m_size - at;
    }

    // The bytes from at on, at most count of them (fewer at the end).
    PictureBytes mid(qint64 at, qint64 count) const
    {
        PictureBytes part;
        if (at < 0 || at > m_size)
            return part;
        part.m_data = m_data + at;
        part.m_size = qMin(count, m_size - at);
        return part;
    }

    bool startsWith(const char *prefix, qint64 length) const
    {
        return has(0, length) && std::memcmp(m_data, prefix, size_t(length)) == 0;
    }

    quint8 byte(qint64 at) const { return has(at, 1) ? m_data[at] : 0; }
    quint16 littleEndian16(qint64 at) const
    {
        return has(at, 2) ? qFromLittleEndian<quint16>(m_data + at) : 0;
    }
    quint32 littleEndian32(qint64 at) const
    {
        return has(at, 4) ? qFromLittleEndian<quint32>(m_data + at) : 0;
    }
    quint16 bigEndian16(qint64 at) const
    {
        return has(at, 2) ? qFromBigEndian<quint16>(m_data + at) : 0;
    }
    quint32 bigEndian32(qint64 at) const
    {
        return has(at, 4) ? qFromBigEndian<quint32>(m_data + at) : 0;
    }

    // Where the next byte of value is, from at on; size() when there is none.
    qint64 indexOf(uchar value, qint64 at) const
    {
        if (!has(at, 0))
            return m_size;
        const void *found = std::memchr(m_data + at, value, size_t(m_size - at));
        return found ? static_cast<const uchar *>(found) - m_data : m_size;
    }

private:
    const uchar *m_data = nullptr;
    qint64 m_size = 0;
};
