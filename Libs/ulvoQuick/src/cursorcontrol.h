#pragma once
// The system cursor as the mouse area needs it: hidden by a blank override
// cursor (one per hide, so hides and shows balance), moved where the
// platform can warp it (xcb, offscreen); where it cannot (Wayland) movement
// is measured relative to the last position instead.

#include <QPoint>

namespace cursorcontrol
{

// Whether QCursor::setPos works on the running platform.
bool canWarp();
void hide();
void show();
void moveTo(const QPoint& position);

} // namespace cursorcontrol
