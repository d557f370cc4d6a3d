// libFuzzer target: a profile file of arbitrary bytes (profiles come from
// drives) read into the "User" profile node as the profiles list reads it.
// Nothing crashes; the node keeps listing all its preferences; no entry of
// the file becomes a path outside the node.
#include "preferences/PreferencesControl.h"
#include "preferences/ProfilePreferencesControl.h"
#include "preferences/ProfilesControl.h"

#include "state/statemap.h"
#include "state/translators/childlisttranslator.h"

#include "testsupport/fuzzqtapplication.h"

#include <QFile>
#include <QTemporaryDir>

#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (size > static_cast<std::size_t>(ProfilePreferencesControl::kMaxProfileFileSize) + 1)
        return 0;
    static QTemporaryDir folder;
    static const ulvo::refptr<StateMap> map = [] {
        ulvo::refptr<StateMap> made(new StateMap(new TranslatorFactory, nullptr, true));
        made->captureIdleThreadId();
        return made;
    }();
    static const ulvo::refptr<RefcountedStateNode> client(new RefcountedStateNode(nullptr, "Client", map.get(), false));
    static const ulvo::refptr<PreferencesControl> preferences(new PreferencesControl(client.get(), map.get(), nullptr));
    const QString file = folder.filePath(QStringLiteral("fuzz.profile"));
    {
        QFile out(file);
        if (!out.open(QIODevice::WriteOnly | QIODevice::Truncate))
            return 0;
        out.write(reinterpret_cast<const char*>(data), static_cast<qint64>(size));
    }
    ProfilePreferencesControl& user = *preferences->profiles()->user();
    (void)user.loadProfilePreferences(file);
    const ulvo::refptr<Property> children = map->findProperty("/Client/Preferences/Profile/User/children");
    const ulvo::refptr<Translator> translator = children ? children->translator() : ulvo::refptr<Translator>();
    auto* list = qobject_cast<ChildListTranslator*>(translator.get());
    if (!list || list->numChildren() < 39)
        __builtin_trap();
    if (map->findProperty("/Client/Preferences/Profile/x") || map->findProperty("/Client/x"))
        __builtin_trap();
    return 0;
}
