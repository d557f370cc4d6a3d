#include "ulvoquickswipestates.h"

#include <QQmlContext>

namespace swipestates
{

void registerQmlConstants(QQmlContext* context)
{
    const std::pair<const char*, const char*> constants[] = {
        { "SwipeActionStateInactive", kSwipeActionStateInactive },
        { "SwipeActionStateActive", kSwipeActionStateActive },
        { "SwipeActionStateShowsButton", kSwipeActionStateShowsButton },
        { "SwipeActionStateReadyToCommit", kSwipeActionStateReadyToCommit },
        { "SwipeActionStatePreCommit", kSwipeActionStatePreCommit },
        { "SwipeActionStateCommitted", kSwipeActionStateCommitted },
    };
    for (const auto& [name, value] : constants)
        context->setContextProperty(QString::fromLatin1(name), QString::fromLatin1(value));
}

} // namespace swipestates
