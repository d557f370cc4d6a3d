// libFuzzer target: JSON state files as users edit and copy them. A document
// is restored on registration, onto existing nodes (recursively, and forced
// as the debug switches are) and loaded as a subtree, then the result is
// saved again; nothing may crash, hang or grow without bound.
#include "state/files/statedeserializer.h"
#include "state/files/stateserializer.h"
#include "state/statemap.h"
#include "state/statenode.h"
#include "state/translators/doubletranslator.h"
#include "state/translators/stringtranslator.h"

#include "testsupport/fuzzqtapplication.h"

#include <cstdint>

namespace
{

struct CountingHandler : StateNodeProgressHandler {
    void progress(const QString&, float weight) override { done += weight; }
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (size > static_cast<std::size_t>(StateDeSerializer::kMaxFileSize))
        return 0;
    const QByteArray bytes(reinterpret_cast<const char*>(data), static_cast<int>(size));
    ulvo::refptr<StateMap> map(new StateMap(new TranslatorFactory, nullptr, true));
    map->captureIdleThreadId();

    StateNode deck(nullptr, "Deck", map.get(), false);
    deck.registerProperty("A", StringTranslator::createInitialState("a", false), StateNode::Listed);
    deck.registerProperty("B", DoubleTranslator::createInitialState(1.0), StateNode::Listed);
    StateNode sub(&deck, "Sub", map.get(), true);
    sub.registerProperty("C", StringTranslator::createInitialState("c", false), StateNode::Listed);
    StateNode debug(nullptr, "Debug", map.get(), false);

    ulvo::refptr<StateDeSerializer> reader(new StateDeSerializer(map.get(), QString()));
    const QJsonObject root = reader->rootFromByteArray(bytes);
    if (reader->setupForReading(root)) {
        map->setStateDeSerializer(reader.get());
        map->registerProperty("/Deck/Sub/D", StringTranslator::createInitialState("d", false), false);
        CountingHandler handler;
        deck.restoreFromState(true, &handler);
        reader->restoreNode(&debug, false, nullptr, true);
        reader->reset();
    }

    ulvo::refptr<StateDeSerializer> loader(new StateDeSerializer(map.get(), QString()));
    if (loader->setupForReading(root))
        loader->loadFromRootObject(root, loader->subsetName(), QStringLiteral("/Loaded/"));

    ulvo::refptr<StateSerializer> writer(new StateSerializer(map.get()));
    QString saved;
    writer->saveToString(saved, { QStringLiteral("/Loaded/"), QStringLiteral("/Deck/"), QStringLiteral("/Debug/") },
        QStringLiteral("1.0.0"));

    deck.cleanForDestruction(true);
    debug.cleanForDestruction(true);
    return 0;
}
