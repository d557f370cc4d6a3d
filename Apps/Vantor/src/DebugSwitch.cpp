#include "DebugSwitch.h"

#include "state/statemap.h"

namespace DebugSwitch
{

bool requested(const QStringList& arguments)
{
    return arguments.contains(QStringLiteral("-aaa"), Qt::CaseInsensitive);
}

ulvo::refptr<DebugController> createIfRequested(StateMap* map, const QStringList& arguments, const QString& stateFile)
{
    if (!map || !requested(arguments))
        return {};
    return ulvo::refptr<DebugController>(new DebugController(nullptr, map, stateFile));
}

} // namespace DebugSwitch
