#pragma once
// devicetool's MIDI commands (see main.cpp for the usage).

#include <QStringList>

namespace devicetool
{

int midiList(const QStringList& args);
int midiLoop(const QStringList& args);
int clock(const QStringList& args);

} // namespace devicetool
