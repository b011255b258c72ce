#pragma once

#include <QByteArray>
#include <QList>

// The trusted comment of a minisign signature read as the fields minisign
// writes into its own ("timestamp:1797439285<TAB>file:product.json<TAB>hashed"):
// separated by tabs, each "name:value" or a bare word ("hashed"). Nothing is
// trimmed or folded: "product: 88" has the value " 88", "Product:88" is
// another field, and a field given twice is told apart from one given once.
class TrustedComment
{
public:
    explicit TrustedComment(const QByteArray &text);

    // How often the field name ("product") is given.
    int count(const QByteArray &name) const;
    // The value of the field's first appearance; a null array when it is not
    // given, an empty one for a bare "product:".
    QByteArray value(const QByteArray &name) const;
    // Whether the bare word ("hashed") is one of the fields.
    bool hasWord(const QByteArray &word) const;

    const QByteArray &text() const { return m_text; }

private:
    QByteArray m_text;
    QList<QByteArray> m_fields;
};
