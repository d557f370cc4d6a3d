// libFuzzer target: the interface's values in the settings store (window
// geometry and state, remembered skin, scheme and language names), read from
// an INI file of arbitrary bytes as the store reads it. Every value is
// checked without crashing; names never lead out of their folder.
#include "gui/GuiSettings.h"

#include "testsupport/fuzzqtapplication.h"

#include <QFile>
#include <QSettings>
#include <QTemporaryDir>

#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (size > static_cast<std::size_t>(GuiSettings::kMaxStoreBytes) + 1)
        return 0;
    static QTemporaryDir folder;
    static int round = 0;
    // A new file name each time: the store keeps what it read of a file.
    const QString file = folder.filePath(QStringLiteral("Solvane%1.conf").arg(round++));
    {
        QFile out(file);
        if (!out.open(QIODevice::WriteOnly | QIODevice::Truncate))
            return 0;
        out.write(reinterpret_cast<const char*>(data), static_cast<qint64>(size));
    }
    {
        const QSettings settings(file, QSettings::IniFormat);
        GuiSettings::geometryFrom(GuiSettings::value(settings, QStringLiteral("Geometry")));
        GuiSettings::windowStateFrom(GuiSettings::value(settings, QStringLiteral("WindowState")));
        for (const char* key : { "Skin", "Scheme", "Language" }) {
            const QString name = GuiSettings::plainNameFrom(
                GuiSettings::value(settings, QLatin1String(key)), QStringLiteral("Default"));
            if (name.contains(QLatin1Char('/')) || name == QLatin1String(".."))
                __builtin_trap();
        }
        for (const QString& key : settings.allKeys())
            GuiSettings::plainNameFrom(settings.value(key), QString());
    }
    QFile::remove(file);
    return 0;
}
