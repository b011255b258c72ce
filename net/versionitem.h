#pragma once

#include <QMetaType>
#include <QString>

// One version of the product as the web service lists it.
struct VersionItem
{
    QString id;
    QString name;
    QString url;
    QString price;
    QString prePrice;
    QString diffPrice;
};

Q_DECLARE_METATYPE(VersionItem)

// Registers VersionItem under its own name so that it can travel in queued
// signals and be recorded by signal spies. Safe to call more than once.
void registerVersionItemMetaType();
