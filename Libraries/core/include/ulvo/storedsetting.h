#pragma once
// A user setting written only when it changes: every write makes the
// settings object write the whole file out to the disk, and the program's
// end stores a dozen values that are mostly what they were.

#include <QSettings>
#include <QString>
#include <QVariant>

namespace ulvoUtils
{

// Whether the value was written (false: the stored one is the same).
bool storeSettingIfChanged(QSettings& settings, const QString& key, const QVariant& value);
// The same through the application's default settings.
bool storeSettingIfChanged(const QString& key, const QVariant& value);

} // namespace ulvoUtils
