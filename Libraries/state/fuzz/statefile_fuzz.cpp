// libFuzzer target: JSON state files as users edit and copy them, read by the
// program's file reader. The document is restored on registration, onto
// existing nodes (recursively, and forced as the debug switches are), onto
// nodes built after the document's own structure, and loaded as a subtree
// (whole and a stored subset); the results are saved again. Nothing may
// crash, hang or grow without bound.
#include "state/files/statedeserializer.h"
#include "state/files/stateserializer.h"
#include "state/statemap.h"
#include "state/statenode.h"
#include "state/translators/doubletranslator.h"
#include "state/translators/stringtranslator.h"

#include "testsupport/fuzzqtapplication.h"

#include <QFile>
#include <QJsonArray>
#include <QSet>
#include <QTemporaryDir>

#include <cstdint>
#include <vector>

namespace
{

constexpr std::size_t kMaxNodes = 64;

struct CountingHandler : StateNodeProgressHandler {
    void progress(const QString&, float weight) override { done += weight; }
};

ulvo::refptr<StateMap> makeMap()
{
    ulvo::refptr<StateMap> map(new StateMap(new TranslatorFactory, nullptr, true));
    map->captureIdleThreadId();
    return map;
}

// Nodes for the document's node entries and registered properties for its
// property entries, a bounded number of each (a name once, as the program
// builds its nodes), registered while the reader is attached.
void mirror(
    StateMap& map, std::vector<ulvo::refptr<StateNode>>& nodes, StateNode& parent, const QJsonObject& entry, int depth)
{
    const QJsonObject children = entry.value(QStringLiteral("children")).toObject();
    QSet<QString> built;
    for (const QJsonValue& value : entry.value(QStringLiteral("childorder")).toArray()) {
        const QString name = value.toString();
        if (name.isEmpty() || name.contains(QLatin1Char('/')) || nodes.size() >= kMaxNodes || built.contains(name))
            continue;
        built.insert(name);
        const QJsonObject child = children.value(name).toObject();
        if (!StateDeSerializer::jsonObjectIsStateNode(child.value(QStringLiteral("type")))) {
            parent.registerProperty(name.toStdString(),
                map.createInitialState(child.value(QStringLiteral("type")).toInt(-1)),
                StateNode::Listed | StateNode::Observe);
        } else if (depth < 6) {
            nodes.emplace_back(new RefcountedStateNode(&parent, name.toStdString(), &map, true));
            mirror(map, nodes, *nodes.back(), child, depth + 1);
        }
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (size > static_cast<std::size_t>(StateDeSerializer::kMaxFileSize))
        return 0;
    static QTemporaryDir folder;
    const QString file = folder.filePath(QStringLiteral("state.json"));
    {
        QFile out(file);
        if (!out.open(QIODevice::WriteOnly | QIODevice::Truncate))
            return 0;
        out.write(reinterpret_cast<const char*>(data), static_cast<qint64>(size));
    }
    ulvo::refptr<StateMap> map = makeMap();

    // Onto nodes that exist already.
    StateNode deck(nullptr, "Deck", map.get(), false);
    deck.registerProperty("A", StringTranslator::createInitialState("a", false), StateNode::Listed);
    deck.registerProperty("B", DoubleTranslator::createInitialState(1.0), StateNode::Listed);
    StateNode sub(&deck, "Sub", map.get(), true);
    sub.registerProperty("C", StringTranslator::createInitialState("c", false), StateNode::Listed);
    StateNode debug(nullptr, "Debug", map.get(), false);

    ulvo::refptr<StateDeSerializer> reader(new StateDeSerializer(map.get(), QString()));
    const QJsonObject root = reader->rootFromFile(file);
    if (reader->setupForReading(root)) {
        map->setStateDeSerializer(reader.get());
        map->registerProperty("/Deck/Sub/D", StringTranslator::createInitialState("d", false), false);
        CountingHandler handler;
        deck.restoreFromState(true, &handler);
        reader->restoreNode(&debug, false, nullptr, true);
        reader->reset();
    }

    // Loaded as subtrees: the whole document and its first stored subset.
    ulvo::refptr<StateDeSerializer> loader(new StateDeSerializer(map.get(), QString()));
    if (loader->setupForReading(root))
        loader->loadFromRootObject(root, loader->subsetName(), QStringLiteral("/Loaded/"));
    ulvo::refptr<StateDeSerializer>(new StateDeSerializer(map.get(), QStringLiteral("1.0")))
        ->loadFromRootObject(root, QString(), QStringLiteral("/Whole/"));

    ulvo::refptr<StateSerializer> writer(new StateSerializer(map.get()));
    QString saved;
    writer->saveToString(saved,
        { QStringLiteral("/Loaded/"), QStringLiteral("/Whole/"), QStringLiteral("/Deck/"), QStringLiteral("/Debug/") },
        QStringLiteral("1.0.0"));
    deck.cleanForDestruction(true);
    debug.cleanForDestruction(true);

    // Onto nodes built after the document's structure, registering while the
    // reader is attached (the bulk restore at start-up).
    ulvo::refptr<StateMap> mirrored = makeMap();
    ulvo::refptr<StateDeSerializer> restorer(new StateDeSerializer(mirrored.get(), QStringLiteral("1.0")));
    if (restorer->setupForReading(root)) {
        mirrored->setStateDeSerializer(restorer.get());
        StateNode top(nullptr, "", mirrored.get(), false);
        std::vector<ulvo::refptr<StateNode>> nodes;
        QStringList paths;
        const QJsonObject stored = root.value(QStringLiteral("data")).toObject();
        for (auto it = stored.constBegin(); it != stored.constEnd() && nodes.size() < kMaxNodes; ++it) {
            if (it.key().isEmpty() || it.key().contains(QLatin1Char('/')))
                continue;
            nodes.emplace_back(new RefcountedStateNode(&top, it.key().toStdString(), mirrored.get(), true));
            paths.append(QLatin1Char('/') + it.key() + QLatin1Char('/'));
            mirror(*mirrored, nodes, *nodes.back(), it.value().toObject(), 0);
        }
        for (const ulvo::refptr<StateNode>& node : nodes)
            node->restoreFromState(true, nullptr);
        restorer->reset();
        mirrored->updateObservers();
        if (!paths.isEmpty())
            StateSerializer(mirrored.get()).saveToString(saved, paths, QStringLiteral("1.0.0"));
        top.cleanForDestruction(true);
        while (!nodes.empty())
            nodes.pop_back(); // children before their parents
    }
    return 0;
}
