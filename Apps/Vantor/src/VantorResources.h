#pragma once
// The program's built-in files (":/Configuration.txt", the QML components
// under ":/qml/", the splash screen, the skins under ":/Skins/" and the
// default colour scheme ":/Default.scheme") live in this static library: they
// are registered on first use.

void initVantorResources();
