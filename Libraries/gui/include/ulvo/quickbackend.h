#pragma once
// Which renderer Qt Quick draws with, and pictures of what it drew.

#include <QImage>

class QQuickWindow;

namespace ulvoUtils
{

namespace qml
{

// Qt Quick draws with OpenGL where the platform has it, else (offscreen, no
// GPU) with its software renderer. Call before the first Qt Quick window; a
// backend chosen through QT_QUICK_BACKEND stays. True when OpenGL is used
// or may be used (a backend chosen through the environment).
bool chooseSceneGraphBackend();

// The window's picture (ARGB32): rendered anew where the renderer can
// (OpenGL), else taken from what the window shows (the software renderer
// draws into the window's own surface). Null when the window shows nothing.
QImage grabWindow(QQuickWindow* window);

// Qt's software renderer frees the textures a window let go of (its images'
// when it went) only when a window draws its next frame: a program whose last
// window drew in software calls this after that window went, and one frame of
// an empty window frees them. Does nothing with OpenGL.
void freeTexturesOfGoneWindows();

} // namespace qml

} // namespace ulvoUtils
