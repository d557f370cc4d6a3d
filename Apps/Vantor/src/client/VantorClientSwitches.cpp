#include "client/VantorClientSwitches.h"

VantorClientSwitches VantorClientSwitches::fromArguments(const QStringList& arguments)
{
    VantorClientSwitches switches;
    switches.trackDecks.stretchingAllowed = !arguments.contains(QLatin1String(kDisableStretch));
    return switches;
}
