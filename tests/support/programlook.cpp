/*
 * Sets the style sheet from the resources on the QApplication, which must already exist; the
 * destructor sets an empty one, whatever was there before.
 */
#include "programlook.h"

#include <QApplication>
#include <QFile>

ProgramLook::ProgramLook()
{
    qApp->setStyleSheet(styleSheet());
}

ProgramLook::~ProgramLook()
{
    qApp->setStyleSheet(QString());
}

QString ProgramLook::styleSheet()
{
    QFile file(QStringLiteral(":/velmora_ss.css"));
    if (!file.open(QIODevice::ReadOnly))
        qFatal("the style sheet is not among the resources");
    return QString::fromUtf8(file.readAll());
}
