#pragma once
// Which renderer Qt Quick draws with.

namespace ulvoUtils
{

namespace qml
{

// Qt Quick draws with OpenGL where the platform has it, else (offscreen, no
// GPU) with its software renderer. Call before the first Qt Quick window; a
// backend chosen through QT_QUICK_BACKEND stays. True when OpenGL is used
// or may be used (a backend chosen through the environment).
bool chooseSceneGraphBackend();

} // namespace qml

} // namespace ulvoUtils
