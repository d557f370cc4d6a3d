#include "VantorResources.h"

#include <QtGlobal>

#include <mutex>

// Outside every namespace, as the resource macro requires.
static void initVantorResource()
{
    Q_INIT_RESOURCE(vantor);
    Q_INIT_RESOURCE(skins);
    Q_INIT_RESOURCE(shaders);
#ifdef VANTOR_FONT_RESOURCE
    Q_INIT_RESOURCE(fonts);
#endif
}

void initVantorResources()
{
    static std::once_flag once;
    std::call_once(once, &initVantorResource);
}
