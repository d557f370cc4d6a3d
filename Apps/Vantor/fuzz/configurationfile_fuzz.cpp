// libFuzzer target: the configuration file (and the engine's constants file,
// read the same way under a prefix). Every input is read within its bounds
// without crashing.
#include "ConfigurationFile.h"
#include "VantorStateMap.h"
#include "VantorTranslatorFactory.h"

#include "testsupport/fuzzqtapplication.h"

#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (size > static_cast<std::size_t>(ConfigurationFile::kMaxFileSize) + 1)
        return 0;
    const QByteArray text(reinterpret_cast<const char*>(data), static_cast<int>(size));
    ulvo::refptr<VantorStateMap> map(new VantorStateMap(new VantorTranslatorFactory));
    map->captureIdleThreadId();
    ConfigurationFile::readStateMapText(text, QStringLiteral("fuzz.txt"), map.get(), QString());
    ConfigurationFile::readStateMapText(text, QStringLiteral("fuzz.txt"), map.get(), QStringLiteral("/Constants/"));
    return 0;
}
