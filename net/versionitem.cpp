#include "net/versionitem.h"

void registerVersionItemMetaType()
{
    qRegisterMetaType<VersionItem>("VersionItem");
}
