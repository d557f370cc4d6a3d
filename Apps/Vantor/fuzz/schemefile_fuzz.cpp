// libFuzzer target: scheme files, through the program's reader and into the
// state tree as a scheme loads them. Every input is parsed within its bounds
// without crashing; only scheme keys reach colour properties.
#include "VantorStateMap.h"
#include "VantorTranslatorFactory.h"
#include "gui/SchemeFile.h"
#include "gui/VantorScheme.h"

#include "state/statemap.h"

#include "testsupport/fuzzqtapplication.h"

#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (size > static_cast<std::size_t>(SchemeFile::kMaxFileBytes) + 1)
        return 0;
    const QByteArray bytes(reinterpret_cast<const char*>(data), static_cast<int>(size));
    const std::optional<std::vector<SchemeFile::Entry>> entries = SchemeFile::parse(bytes, QStringLiteral("fuzz"));
    if (!entries)
        return 0;
    const ulvo::refptr<VantorStateMap> map(new VantorStateMap(new VantorTranslatorFactory));
    map->captureIdleThreadId();
    const std::size_t before = map->propertiesInPathOrder().size();
    for (const SchemeFile::Entry& entry : *entries) {
        SchemeFile::isListedColourValue(entry.value);
        VantorScheme::colourFrom(entry.value);
        if (VantorScheme::setSchemeColour(map.get(), entry.key, entry.value)
            && !entry.key.startsWith(QLatin1String("/Scheme/")))
            __builtin_trap();
    }
    // Nothing outside the scheme's root was made.
    std::size_t made = 0;
    for (const ulvo::refptr<Property>& property : map->propertiesInPathOrder())
        made += property->path().rfind("/Scheme/", 0) == 0 ? 1 : 0;
    if (map->propertiesInPathOrder().size() != before + made)
        __builtin_trap();
    SchemeFile::format(*entries);
    return 0;
}
