#pragma once
// The names of a swipe action's states, given to QML as context properties.

class QQmlContext;

namespace swipestates
{

constexpr const char* kSwipeActionStateInactive = "INACTIVE";
constexpr const char* kSwipeActionStateActive = "ACTIVE";
constexpr const char* kSwipeActionStateShowsButton = "SHOWS_BUTTON";
constexpr const char* kSwipeActionStateReadyToCommit = "READY_TO_COMMIT";
constexpr const char* kSwipeActionStatePreCommit = "PRE_COMMIT";
constexpr const char* kSwipeActionStateCommitted = "COMMITTED";

void registerQmlConstants(QQmlContext* context);

} // namespace swipestates
