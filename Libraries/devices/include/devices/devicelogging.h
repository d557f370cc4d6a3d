#pragma once
// The logging categories of the device layer, default level warning. Each
// logs the debug line "init" with its name when the device manager is built
// (announceDeviceLoggingCategories).
//
// The audio layer's warnings go to the default category with a prefix naming
// the part and the reporting source line: "RtAudio ( Line: 123 ): ...".

#include <QDebug>
#include <QLoggingCategory>

Q_DECLARE_LOGGING_CATEGORY(log_devicemanager)
Q_DECLARE_LOGGING_CATEGORY(log_devicemanager_hotplugger)
Q_DECLARE_LOGGING_CATEGORY(log_devicemanager_midi)
Q_DECLARE_LOGGING_CATEGORY(log_devicemanager_midi_enumerator)
Q_DECLARE_LOGGING_CATEGORY(log_devicemanager_midi_in)
Q_DECLARE_LOGGING_CATEGORY(log_devicemanager_midi_out)
Q_DECLARE_LOGGING_CATEGORY(log_deviceidentifier)
Q_DECLARE_LOGGING_CATEGORY(log_deviceidentifier_midi)

// A warning of the audio layer: ULVO_AUDIO_WARNING("RtAudio") << "FAILED ...".
#define ULVO_AUDIO_WARNING(part) qWarning().noquote().nospace() << part " ( Line: " << __LINE__ << " ): "

namespace ulvo
{

// Creates the eight categories and logs "init <name>" to each whose debug
// output is enabled.
void announceDeviceLoggingCategories();

} // namespace ulvo
