#include "client/VantorClientSwitches.h"

VantorClientSwitches VantorClientSwitches::fromArguments(const QStringList& arguments)
{
    VantorClientSwitches switches;
    switches.trackDecks.stretchingAllowed = !arguments.contains(QLatin1String(kDisableStretch));
    switches.analysis.onlyOneAnalyzer = arguments.contains(QLatin1String(kOnlyOneAnalyzer));
    switches.analysis.discardAnalyzerOutput = arguments.contains(QLatin1String(kNoAnalyzerOutput));
    // A switch without a value hands nothing on.
    const int at = arguments.indexOf(QLatin1String(kDiscoveryPort));
    if (at >= 0 && at + 1 < arguments.size())
        switches.analysis.discoveryPort = arguments.at(at + 1);
    return switches;
}
