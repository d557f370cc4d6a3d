// Writing the interface state when the main window goes: "/GUI/" with 300
// saved properties (switches, lists and texts in nested nodes) into
// "VantorGuiState.json" should take at most 20 ms.
#include "VantorStateMap.h"
#include "VantorTranslatorFactory.h"
#include "gui/GuiStateFile.h"

#include "state/statenode.h"
#include "state/translators/stringlisttranslator.h"
#include "state/translators/stringtranslator.h"
#include "state/translators/twostatetranslator.h"

#include <benchmark/benchmark.h>

#include <QStringList>
#include <QTemporaryDir>

#include <string>
#include <vector>

namespace
{

void BM_SaveGuiStateWith300Properties(benchmark::State& state)
{
    const ulvo::refptr<VantorStateMap> map(new VantorStateMap(new VantorTranslatorFactory));
    map->captureIdleThreadId();
    const ulvo::refptr<RefcountedStateNode> gui(new RefcountedStateNode(nullptr, "GUI", map.get(), false));
    std::vector<ulvo::refptr<RefcountedStateNode>> nodes;
    for (int n = 0; n < 10; ++n) {
        const ulvo::refptr<RefcountedStateNode> node(
            new RefcountedStateNode(gui.get(), "Node" + std::to_string(n), map.get(), true));
        nodes.push_back(node);
        for (int p = 0; p < 30; ++p) {
            const std::string name = "Property" + std::to_string(p);
            State initial;
            switch (p % 3) {
            case 0:
                initial = TwoStateTranslator::createInitialState(p % 2 == 0, false, "Off", "On", false);
                break;
            case 1:
                initial
                    = StringListTranslator::createInitialState(1, 0, QStringList { "One", "Two", "Three" }, 0, false);
                break;
            default:
                initial = StringTranslator::createInitialState("some saved text " + name, false);
                break;
            }
            node->registerProperty(name, initial, StateNode::Listed);
        }
    }
    QTemporaryDir folder;
    const GuiStateFile file(map.get(), QDir(folder.path()), QStringLiteral("1.0.0"));
    for (auto _ : state) {
        if (!file.save()) {
            state.SkipWithError("the interface state could not be written");
            break;
        }
    }
    state.counters["properties"] = 300;
    nodes.clear();
}

} // namespace

BENCHMARK(BM_SaveGuiStateWith300Properties)->Unit(benchmark::kMillisecond);
