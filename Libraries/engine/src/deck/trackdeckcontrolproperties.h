#pragma once
// The track deck control's logs, and its reading and writing of properties
// (state/propertyvalues.h) under the name its controls know.

#include "state/propertyvalues.h"

#include <QLoggingCategory>

// The control's own log ("ulvo.vantor.engine.trackdeck") and the engine's.
Q_DECLARE_LOGGING_CATEGORY(lcTrackDeckControl)
Q_DECLARE_LOGGING_CATEGORY(lcTrackDeckControlEngine)

namespace TrackDeckControlProperties = PropertyValues;
