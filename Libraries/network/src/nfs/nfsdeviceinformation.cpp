#include "network/nfs/nfsdeviceinformation.h"

void NfsDeviceInformation::registerMetaType()
{
    qRegisterMetaType<NfsDeviceInformation>("NfsDeviceInformation");
}
