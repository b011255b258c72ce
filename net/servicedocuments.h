#pragma once

#include "net/productinfo.h"
#include "net/versionitem.h"

#include <QList>

class QJsonDocument;

// Readers of the web service's two documents. Neither ever fails: anything
// missing or of the wrong JSON type reads as empty.

// product.json: one object whose string members fill the fields of the same name.
ProductInfo readProductInfo(const QJsonDocument &document);

// version_list.json: an array of version objects, kept in the order listed.
QList<VersionItem> readVersionList(const QJsonDocument &document);
