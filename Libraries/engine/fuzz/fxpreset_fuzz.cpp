// Slot presets from disk (copied between machines, edited by hand): whatever
// the bytes, loading one into a bank slot must refuse it or apply it, never
// crash, hang or leave the slot without its smart controls. Each input is
// written as a preset file and loaded into the same slot; two names take
// turns so that every input is read.
#include "engine/mixer/fxbankcontrol.h"
#include "engine/mixer/fxbankslotcontrol.h"
#include "engine/mixer/fxcontrol.h"

#include "state/statemap.h"
#include "state/translator.h"
#include "state/translators/stringtranslator.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <cstddef>
#include <cstdint>
#include <cstdlib>

namespace
{

struct Section {
    Section()
    {
        map->captureIdleThreadId();
        map->registerProperty("/Configuration/NumberOfDecks", StringTranslator::createInitialState("2", false), true);
        map->registerProperty("/Client/Locations/FxPresetPath",
            StringTranslator::createInitialState(folder.path().toStdString(), false), true);
        engine->addChildNode(mixer.get());
        fx = ulvo::refptr<FxControl>(new FxControl(mixer.get(), map.get()));
        mixer->addChildNode(fx.get());
    }
    QTemporaryDir folder;
    ulvo::refptr<StateMap> map { new StateMap(new TranslatorFactory, nullptr, true) };
    ulvo::refptr<RefcountedStateNode> engine { new RefcountedStateNode(nullptr, "Engine", map.get(), false) };
    ulvo::refptr<RefcountedStateNode> mixer { new RefcountedStateNode(engine.get(), "Mixer", map.get(), false) };
    ulvo::refptr<FxControl> fx;
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    static int argc = 1;
    static char name[] = "fuzz_fxpreset";
    static char* argv[] = { name, nullptr };
    static QCoreApplication application(argc, argv);
    // The slots read the program's version when made: with one set, the
    // version check and the "info" refusal run as in the program.
    [[maybe_unused]] static const bool versioned = application.setProperty("Version", QStringLiteral("1.3.3"));
    static Section section;
    static bool second = false;
    second = !second;
    const QString file = second ? QStringLiteral("b.json") : QStringLiteral("a.json");
    QFile out(section.folder.filePath(file));
    if (!out.open(QIODevice::WriteOnly | QIODevice::Truncate))
        std::abort();
    out.write(reinterpret_cast<const char*>(data), static_cast<qint64>(size));
    out.close();
    FxBankSlotControl* slot = section.fx->bankControl(0)->slot(0);
    slot->loadPresetDeferred(file);
    slot->idle();
    if (!slot->parameterControl() || !slot->firstChildNode("Parameters"))
        std::abort();
    return 0;
}
