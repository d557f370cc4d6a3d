#include "devices/devicelogging.h"

Q_LOGGING_CATEGORY(log_devicemanager, "ulvo.devicemanager", QtWarningMsg)
Q_LOGGING_CATEGORY(log_devicemanager_hotplugger, "ulvo.devicemanager.hotplugger", QtWarningMsg)
Q_LOGGING_CATEGORY(log_devicemanager_midi, "ulvo.devicemanager.midi", QtWarningMsg)
Q_LOGGING_CATEGORY(log_devicemanager_midi_enumerator, "ulvo.devicemanager.midi.enumerator", QtWarningMsg)
Q_LOGGING_CATEGORY(log_devicemanager_midi_in, "ulvo.devicemanager.midi.in", QtWarningMsg)
Q_LOGGING_CATEGORY(log_devicemanager_midi_out, "ulvo.devicemanager.midi.out", QtWarningMsg)
Q_LOGGING_CATEGORY(log_deviceidentifier, "ulvo.deviceidentifier", QtWarningMsg)
Q_LOGGING_CATEGORY(log_deviceidentifier_midi, "ulvo.deviceidentifier.midi", QtWarningMsg)

namespace ulvo
{

void announceDeviceLoggingCategories()
{
    using Accessor = const QLoggingCategory& (*)();
    static const Accessor accessors[] = {
        &log_devicemanager,
        &log_devicemanager_hotplugger,
        &log_devicemanager_midi,
        &log_devicemanager_midi_enumerator,
        &log_devicemanager_midi_in,
        &log_devicemanager_midi_out,
        &log_deviceidentifier,
        &log_deviceidentifier_midi,
    };
    for (Accessor accessor : accessors) {
        const QLoggingCategory& category = accessor();
        if (category.isDebugEnabled())
            qCDebug(accessor) << "init" << category.categoryName();
    }
}

} // namespace ulvo
