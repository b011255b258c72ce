#include "net/servicedocuments.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonValue>

ProductInfo readProductInfo(const QJsonDocument &document)
{
    const QJsonObject object = document.object();
    ProductInfo info;
    info.id = object.value(QLatin1String("id")).toString();
    info.icon = object.value(QLatin1String("icon")).toString();
    info.name = object.value(QLatin1String("name")).toString();
    info.backgroundImage = object.value(QLatin1String("backgroundImage")).toString();
    info.serviceContent = object.value(QLatin1String("serviceContent")).toString();
    info.installContent = object.value(QLatin1String("installContent")).toString();
    info.customServiceUrl = object.value(QLatin1String("customServiceUrl")).toString();
    info.customServiceUrl2 = object.value(QLatin1String("customServiceUrl2")).toString();
    return info;
}

QList<VersionItem> readVersionList(const QJsonDocument &document)
{
    QList<VersionItem> versions;
    if (!document.isArray())
        return versions;

    const QJsonArray array = document.array();
    versions.reserve(array.size());
    for (const QJsonValue &element : array) {
        const QJsonObject object = element.toObject();
        VersionItem item;
        item.id = object.value(QLatin1String("id")).toString();
        item.name = object.value(QLatin1String("name")).toString();
        item.url = object.value(QLatin1String("url")).toString();
        item.price = object.value(QLatin1String("price")).toString();
        item.prePrice = object.value(QLatin1String("prePrice")).toString();
        item.diffPrice = object.value(QLatin1String("diffPrice")).toString();
        versions.append(item);
    }
    return versions;
}
