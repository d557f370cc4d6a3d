#pragma once
// The look of the program's widget dialogs (file dialogs, text prompts)
// over the window: the colour scheme's dialog, text, field and accent
// colours on Qt's own Fusion style, never the platform's dialog, so a
// dialog reads as part of the window whatever the desktop's theme.
// Main thread only, as every widget.

#include <QColor>
#include <QPalette>

class QWidget;
class StateMap;

namespace DialogLook
{

struct Colours {
    QColor background;
    QColor text;
    QColor field;
    QColor accent;
    QColor textOnAccent;
};

// The scheme's colours ("/Scheme/Default/Dialog/Background", its text, the
// meter's background for fields, the control panel's top highlight as the
// accent); the shipped scheme's colours where the map has none.
Colours schemeColours(const StateMap* map);
QPalette paletteOf(const Colours& colours);
// The palette on `dialog` (and its children) and Fusion as the
// application's style (its widgets are its dialogs), before it is shown.
void apply(QWidget& dialog, const Colours& colours);

} // namespace DialogLook
