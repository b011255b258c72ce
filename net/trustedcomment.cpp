#include "net/trustedcomment.h"

namespace {

// "name:" of a field, or the bare word itself.
QByteArray nameOf(const QByteArray &field)
{
    const int colon = field.indexOf(':');
    return colon < 0 ? field : field.left(colon + 1);
}

} // namespace

TrustedComment::TrustedComment(const QByteArray &text)
    : m_text(text)
    , m_fields(text.split('\t'))
{ }

int TrustedComment::count(const QByteArray &name) const
{
    const QByteArray wanted = name + ':';
    int found = 0;
    for (const QByteArray &field : m_fields) {
        if (nameOf(field) == wanted)
            ++found;
    }
    return found;
}

QByteArray TrustedComment::value(const QByteArray &name) const
{
    const QByteArray wanted = name + ':';
    for (const QByteArray &field : m_fields) {
        if (nameOf(field) != wanted)
            continue;
        // Given, if empty: never a null array.
        const QByteArray value = field.mid(wanted.size());
        return value.isNull() ? QByteArray("") : value;
    }
    return QByteArray();
}

bool TrustedComment::hasWord(const QByteArray &word) const
{
    return m_fields.contains(word);
}
