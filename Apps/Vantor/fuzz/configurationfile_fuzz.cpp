// libFuzzer target: the configuration file (and the engine's constants file,
// read the same way under a prefix), through the program's file reader.
// Every input is read within its bounds without crashing, and every
// accessor then reads what arrived.
#include "ConfigurationFile.h"
#include "VantorStateMap.h"
#include "VantorTranslatorFactory.h"

#include "state/files/configuration.h"

#include "testsupport/fuzzqtapplication.h"

#include <QFile>
#include <QTemporaryDir>

#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (size > static_cast<std::size_t>(ConfigurationFile::kMaxFileSize) + 1)
        return 0;
    static QTemporaryDir folder;
    const QString file = folder.filePath(QStringLiteral("Configuration.txt"));
    {
        QFile out(file);
        if (!out.open(QIODevice::WriteOnly | QIODevice::Truncate))
            return 0;
        out.write(reinterpret_cast<const char*>(data), static_cast<qint64>(size));
    }
    ulvo::refptr<VantorStateMap> map(new VantorStateMap(new VantorTranslatorFactory));
    map->captureIdleThreadId();
    ConfigurationFile::readStateMapTextFile(file, map.get(), QString());
    ConfigurationFile::readStateMapTextFile(file, map.get(), QStringLiteral("/Constants/"));

    StateMap* m = map.get();
    Configuration::getName(m);
    Configuration::getSkinName(m);
    Configuration::isKT09(m);
    for (bool (*flag)(StateMap*) : { &Configuration::isPlayer, &Configuration::isEmbedded, &Configuration::hasMixer,
             &Configuration::hasRecorder, &Configuration::hasFxBanks, &Configuration::overrideSampleRate,
             &Configuration::hasUpsamplingRate, &Configuration::autoCrashUpload, &Configuration::indicatePlayed })
        flag(m);
    for (unsigned (*count)(StateMap*) : { &Configuration::decimalsForSpeedDisplay, &Configuration::minimumWaveformZoom,
             &Configuration::defaultWaveformZoom, &Configuration::maximumWaveformZoom, &Configuration::sampleRate,
             &Configuration::upsamplingRate, &Configuration::defaultBufferSize, &Configuration::numberOfDecks })
        count(m);
    Configuration::deviceSerialTemplateArgument(m);
    for (const ulvo::refptr<Property>& property : map->propertiesInPathOrder())
        Configuration::maskedValue(property->path(), Property::getQVariant(m, property->path()).toString());
    return 0;
}
