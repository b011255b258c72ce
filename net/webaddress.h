#pragma once

#include <QString>
#include <QUrl>

// The one rule for addresses that come from outside the program (the
// service's documents, the settings): only an absolute http or https address
// with a host is fetched, opened or copied. A file:, data:, qrc: or any other
// address never reaches the network layer or the system's link opener.
namespace WebAddress {

// The text read as an address, tolerantly as Qt reads what users type.
QUrl fromText(const QString &text);

// Why the address breaks the rule, for the log and the user; empty when it
// is an absolute http or https address with a host.
QString problem(const QUrl &url);

bool isWebAddress(const QString &text);

// Where the vendor's signature of the file at url lies: the same address with
// ".minisig" added to its path, the query kept
// ("…/product.json?id=88" → "…/product.json.minisig?id=88").
QUrl signatureAddress(const QUrl &url);

// The name the file at url is signed under, as minisign writes it into the
// trusted comment ("file:product.json"): the last segment of the path,
// decoded.
QString signedFileName(const QUrl &url);

// The address as the user and the log may see it: without its password
// (a base address may carry one, "http://user:secret@host/path").
QString shown(const QUrl &url);

// Text that may spell url out (Qt's error strings do) with every spelling of
// it shown without the password.
QString withoutPassword(const QString &text, const QUrl &url);

} // namespace WebAddress
