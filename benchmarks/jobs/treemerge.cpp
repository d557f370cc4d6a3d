// A fresh tree of 5 000 lists merged into a tree model holding 5 000 (target
// 20 ms a merge). The two trees differ as a library does after some editing:
// every 50th list renamed, every 100th replaced by a new one, a few moved.
// Each iteration merges the other tree, so the model always holds 5 000.

#include "library/models/testing/handfedtreemodel.h"

#include <benchmark/benchmark.h>

#include <memory>

namespace
{

constexpr int kLists = 5000;

std::unique_ptr<ModelItem> list(ModelItem* parent, int number, bool edited)
{
    const QString id = QString::number(edited && number % 100 == 7 ? 100000 + number : number);
    const QString name = QStringLiteral("Playlist %1%2").arg(number).arg(edited && number % 50 == 3 ? " (edit)" : "");
    return std::make_unique<ModelItem>(ModelItem::Values { id, name, QStringLiteral("/home/dj/Music") }, parent);
}

// `folders` folders holding the lists evenly, or the lists on the top level
// when `folders` is 0.
std::shared_ptr<ModelItem> listTree(int folders, bool edited)
{
    auto root = std::make_shared<ModelItem>();
    if (folders == 0) {
        for (int number = 0; number < kLists; ++number)
            root->appendChild(list(root.get(), number, edited));
    } else {
        for (int folder = 0; folder < folders; ++folder) {
            auto item = std::make_unique<ModelItem>(
                ModelItem::Values { QStringLiteral("folder%1").arg(folder), QStringLiteral("Folder %1").arg(folder),
                    QStringLiteral("/home/dj/Music") },
                root.get());
            for (int number = folder; number < kLists; number += folders)
                item->appendChild(list(item.get(), number, edited));
            root->appendChild(std::move(item));
        }
    }
    if (edited) {
        // A few lists dragged to the front.
        for (int k = 0; k < 5; ++k) {
            ModelItem* level = folders == 0 ? root.get() : root->child(k);
            level->moveChild(level->childCount() - 1 - k, 0);
        }
    }
    return root;
}

void BM_TreeMerge5000Lists(benchmark::State& state)
{
    const int folders = static_cast<int>(state.range(0));
    const std::shared_ptr<ModelItem> trees[] = { listTree(folders, false), listTree(folders, true) };
    testsupport::HandFedTreeModel model;
    model.merge(trees[0]);
    int next = 1;
    for (auto _ : state) {
        model.merge(trees[next]);
        next = 1 - next;
    }
    state.counters["rows"] = model.rowCount();
}
BENCHMARK(BM_TreeMerge5000Lists)->ArgName("folders")->Arg(0)->Arg(50)->Unit(benchmark::kMillisecond);

} // namespace
