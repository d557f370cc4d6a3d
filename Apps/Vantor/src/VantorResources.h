#pragma once
// The program's built-in files (":/Configuration.txt", the QML components
// under ":/qml/", the splash screen, the skins under ":/Skins/" and the
// default colour scheme ":/Default.scheme", the waveform views' shaders under
// ":/Shader/", the fonts at the root where the
// build had them, see VantorGUI::applicationFontNames) live in this static library: they
// are registered on first use.

void initVantorResources();
