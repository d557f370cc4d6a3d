#include "VantorResources.h"

#include <QtGlobal>

#include <mutex>

// Outside every namespace, as the resource macro requires.
static void initVantorResource()
{
    Q_INIT_RESOURCE(vantor);
    Q_INIT_RESOURCE(skins);
}

void initVantorResources()
{
    static std::once_flag once;
    std::call_once(once, &initVantorResource);
}
