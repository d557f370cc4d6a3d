#pragma once
// The render script's performance events of a --test-deck deck:
//   at SECONDS event DECK slip on|off        slip mode
//   at SECONDS event DECK rampdown SECONDS   the brake time (0 to 60; 0: none)
//   at SECONDS event DECK scratch start|stop   a scratch held, released
//   at SECONDS event DECK angle DEGREES_PER_FRAME SECONDS   the platter turned
//                                        by DEGREES a frame for SECONDS (0 to 60)
//   at SECONDS event DECK slicer on|off [fixed]   the slicer (running mode unless fixed)
//   at SECONDS event DECK slice N|release   slice pad N (0 to 7) pressed, the pad released

#include "renderscript.h"

#include <QString>
#include <QStringList>

namespace enginetool
{

inline constexpr ScriptEventKind kDeckPerformanceEvents[]
    = { { "slip", "on|off" }, { "rampdown", "SECONDS" }, { "scratch", "start|stop" },
          { "angle", "DEGREES_PER_FRAME SECONDS" }, { "slicer", "on|off [fixed]" }, { "slice", "N|release" } };

bool isDeckPerformanceEvent(const QString& name);
// The events and their arguments as the error text lists them.
QString deckPerformanceEventList();
// Fills `a` from the words after the event's name; false when they do not fit.
bool parseDeckPerformanceArguments(const QString& name, const QStringList& arguments, ScriptAction& a);

} // namespace enginetool
