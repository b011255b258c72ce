#pragma once

#include <QString>

// The product description as the web service reports it.
struct ProductInfo
{
    QString id;
    QString icon;
    QString name;
    QString backgroundImage;
    QString serviceContent;
    QString installContent;
    QString customServiceUrl;
    QString customServiceUrl2;
};
