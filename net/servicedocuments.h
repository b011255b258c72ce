#pragma once

#include "net/productinfo.h"
#include "net/versionitem.h"

#include <QLatin1String>
#include <QList>
#include <QStringList>
#include <QVector>

class QJsonDocument;

// The web service's two documents: where they are, which members they have,
// and their readers. The readers never fail: anything missing or of the wrong
// JSON type reads as empty. Given a list, they also say what a user would
// miss, one finding per problem, for the service check.
namespace ServiceDocuments {

// Appended to the base address, followed by "?id=" and the product id.
extern const QString productPath; // "/public/product.json"
extern const QString versionListPath; // "/public/version_list.json"

// What the program says when the product document is no JSON object.
extern const char *const noProductDescription;

// One string member of a document and the field it fills.
template<typename Record>
struct Field
{
    QLatin1String key;
    QString Record::*member;
};

const QVector<Field<ProductInfo>> &productFields();
const QVector<Field<VersionItem>> &versionFields();

} // namespace ServiceDocuments

// product.json: one object whose string members fill the fields of the same
// name. Findings: a document that is no object, a missing or non-string
// member, an empty name, picture or customer-service link, a link or picture
// address that is not a web address.
ProductInfo readProductInfo(const QJsonDocument &document, QStringList *findings = nullptr);

// version_list.json: an array of version objects, kept in the order listed.
// Findings: a document that is no array or an empty one, an element that is
// no object, a missing or non-string member, an empty name or download link,
// a download link that is not a web address, two versions of the same name.
QList<VersionItem> readVersionList(const QJsonDocument &document, QStringList *findings = nullptr);
