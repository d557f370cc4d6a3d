#include "ulvosvgcache.h"

ulvoSvgCache::ulvoSvgCache()
{
    setObjectName(QStringLiteral("ulvoSvgCache"));
    // Used by the render thread and destroyed where its last reference goes
    // (the "Garbage" thread): it belongs to no thread.
    moveToThread(nullptr);
}
