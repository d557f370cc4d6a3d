#pragma once
// The drop types and swipe directions shared by the touch list and its rows.

#include <QFlags>

namespace touchlist
{

enum DropType { None = 0, Inside = 1, Above = 2, Below = 4, Any = 7 };
using DropTypes = QFlags<DropType>;

enum SwipeDirection { SwipeLeft = 0, SwipeRight = 1 };

} // namespace touchlist

Q_DECLARE_OPERATORS_FOR_FLAGS(touchlist::DropTypes)
