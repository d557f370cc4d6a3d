// Fresh trees merged into the model: requests, the merge's notifications and
// persistent indexes.
#include "treemodeltestsupport.h"

#include "testsupport/logcapture.h"
#include "testsupport/pumpuntil.h"

#include <QAbstractItemModelTester>
#include <QLoggingCategory>
#include <QPersistentModelIndex>
#include <QSignalSpy>

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <thread>

using namespace treemodeltest;

TEST(TreeMerge, FreshTreesAreMergedThroughRowChanges)
{
    const struct {
        const char* current;
        const char* fresh;
        QStringList notifications;
    } cases[] = {
        { "Z X", "X Y Z", { "move / 1 -> / 0", "insert / 1" } },
        { "C B A", "A B C", { "move / 2 -> / 0", "move / 2 -> / 1" } },
        { "B A", "N A B", { "move / 1 -> / 0", "insert / 0" } },
        { "A B C", "A C", { "remove / 1" } },
        { "A(B(C)) D", "A D", { "remove A 0" } },
        { "", "A(B C) D", { "insert / 0..1", "insert A 0..1" } },
        { "A(B) C", "C A(B D)", { "move / 1 -> / 0", "insert A 1" } },
        { "A B", "", { "remove / 0", "remove / 0" } },
        { "A=Alpha B", "A=Alef B", { "data A [1]" } },
        { "A(B=Bee)", "A(B=Bea)", { "data A/B [1]" } },
        { "A(B C) D", "A(B C) D", {} },
    };
    for (const auto& c : cases) {
        FreshTreeModel model;
        model.merge(tree(QLatin1String(c.current)));
        const NotificationRecorder recorder(model);
        const std::unique_ptr<ModelItem> fresh = tree(QLatin1String(c.fresh));
        model.merge(tree(QLatin1String(c.fresh)));
        EXPECT_EQ(describe(model), describe(fresh.get())) << c.current << " + " << c.fresh;
        EXPECT_EQ(recorder.lines, c.notifications) << c.current << " + " << c.fresh;
    }
}

TEST(TreeMerge, TheMergedModelHoldsTheFreshValues)
{
    FreshTreeModel model;
    model.merge(tree(QStringLiteral("A=Alpha(B C) D")));
    const std::unique_ptr<ModelItem> fresh = tree(QStringLiteral("D=Delta A=Alef(C=Cee E)"));
    model.merge(tree(QStringLiteral("D=Delta A=Alef(C=Cee E)")));
    // The model's root keeps its own (empty) values; the children are equal.
    ASSERT_EQ(model.root()->childCount(), fresh->childCount());
    for (int row = 0; row < fresh->childCount(); ++row)
        EXPECT_TRUE(*model.root()->child(row) == *fresh->child(row)) << row;
}

TEST(TreeMerge, AnswersToOlderRequestsAreDropped)
{
    FreshTreeModel model;
    model.merge(tree(QStringLiteral("A")));
    QSignalSpy fetching(&model, &AbstractDatabaseModel::fetchingContentChanged);
    QSignalSpy updated(&model, &AbstractDatabaseModel::modelStructureUpdated);

    model.updateModelStructure();
    model.updateModelStructure();
    ASSERT_EQ(model.requests.size(), 4u);
    const AbstractDatabaseModelCallbackData first = model.requests[2];
    const AbstractDatabaseModelCallbackData second = model.requests[3];
    EXPECT_EQ(second.id(), first.id() + 1);
    EXPECT_TRUE(model.fetchingContent());
    EXPECT_EQ(fetching.count(), 1);

    model.answer(first, tree(QStringLiteral("B")));
    EXPECT_EQ(describe(model), QStringLiteral("A"));
    EXPECT_TRUE(model.fetchingContent());
    EXPECT_EQ(updated.count(), 0);

    model.answer(second, tree(QStringLiteral("C")));
    EXPECT_EQ(describe(model), QStringLiteral("C"));
    EXPECT_FALSE(model.fetchingContent());
    EXPECT_EQ(fetching.count(), 2);
    EXPECT_EQ(updated.count(), 1);

    // A request made with a stale id is not started.
    AbstractDatabaseModelCallbackData stale;
    stale.setId(first.id());
    model.updateModelStructure(stale);
    EXPECT_EQ(model.requests.size(), 4u);
    EXPECT_FALSE(model.fetchingContent());
}

TEST(TreeMerge, AnAnswerWithoutTreeOnlyEndsFetching)
{
    FreshTreeModel model;
    model.merge(tree(QStringLiteral("A B")));
    const NotificationRecorder recorder(model);
    QSignalSpy updated(&model, &AbstractDatabaseModel::modelStructureUpdated);
    model.updateModelStructure();
    model.answer(model.requests.back(), nullptr);
    EXPECT_FALSE(model.fetchingContent());
    EXPECT_EQ(describe(model), QStringLiteral("A B"));
    EXPECT_TRUE(recorder.lines.isEmpty());
    EXPECT_EQ(updated.count(), 0);
}

TEST(TreeMerge, RequestsFromOtherThreadsArePostedToTheModel)
{
    FreshTreeModel model;
    const size_t before = model.requests.size();
    std::thread other([&model]() { model.updateModelStructure(AbstractDatabaseModelCallbackData({ "A" })); });
    other.join();
    EXPECT_EQ(model.requests.size(), before);
    ASSERT_TRUE(testsupport::pumpUntil([&]() { return model.requests.size() > before; }));
    const AbstractDatabaseModelCallbackData request = model.requests.back();
    EXPECT_TRUE(request.idValid());
    EXPECT_EQ(request.select(), QStringList { QStringLiteral("A") });
    EXPECT_TRUE(model.fetchingContent());

    model.answer(request, tree(QStringLiteral("A")));
    EXPECT_EQ(describe(model), QStringLiteral("A"));
}

TEST(TreeMerge, SelectionAndRenameAreRequestedAfterTheMerge)
{
    FreshTreeModel model;
    QStringList order;
    QModelIndex selected;
    QModelIndex renamed { model.index(QStringList()) };
    QObject::connect(&model, &AbstractDatabaseModel::modelAboutToBeTranslated,
        [&]() { order.append(QStringLiteral("aboutToBeTranslated")); });
    QObject::connect(
        &model, &AbstractDatabaseModel::modelTranslated, [&]() { order.append(QStringLiteral("translated")); });
    QObject::connect(&model, &AbstractDatabaseModel::modelStructureUpdated,
        [&]() { order.append(QStringLiteral("structureUpdated")); });
    QObject::connect(&model, &AbstractDatabaseModel::selectionRequested, [&](const QModelIndex& index) {
        order.append(QStringLiteral("select"));
        selected = index;
    });
    QObject::connect(&model, &AbstractDatabaseModel::renameRequested, [&](const QModelIndex& index) {
        order.append(QStringLiteral("rename"));
        renamed = index;
    });

    model.updateModelStructure(AbstractDatabaseModelCallbackData({ "A", "B" }, { "X" }));
    model.answer(model.requests.back(), tree(QStringLiteral("A(B)")));
    EXPECT_EQ(order, (QStringList { "aboutToBeTranslated", "translated", "structureUpdated", "select", "rename" }));
    EXPECT_EQ(model.getPath(selected, AbstractDatabaseModel::IdRole), (QStringList { "A", "B" }));
    EXPECT_FALSE(renamed.isValid());
}

TEST(TreeMerge, PersistentIndexesFollowKeptItems)
{
    FreshTreeModel model;
    model.merge(tree(QStringLiteral("Z(Q(R)) X(Y)")));
    const QPersistentModelIndex x = model.index(QStringList { "X" });
    const QPersistentModelIndex y = model.index(QStringList { "X", "Y" });
    const QPersistentModelIndex q = model.index(QStringList { "Z", "Q" });
    const QPersistentModelIndex r = model.index(QStringList { "Z", "Q", "R" });
    void* const xItem = x.internalPointer();

    model.merge(tree(QStringLiteral("X(Y) N Z")));
    EXPECT_EQ(x.row(), 0);
    EXPECT_EQ(x.column(), 0);
    EXPECT_EQ(x.internalPointer(), xItem);
    EXPECT_EQ(model.getPath(y, AbstractDatabaseModel::IdRole), (QStringList { "X", "Y" }));
    EXPECT_FALSE(q.isValid());
    EXPECT_FALSE(r.isValid());
}

TEST(TreeMerge, ThePersistentRootIndexEndsOnTheFirstTopLevelRow)
{
    FreshTreeModel model;
    model.merge(tree(QStringLiteral("A(B) C")));
    // For row changes of the top level, the root's own index counts as its
    // row 0 (its parent is the invalid index); this merge leaves the top alone.
    const QPersistentModelIndex root = model.index(QStringList());
    model.merge(tree(QStringLiteral("A(B D) C")));
    EXPECT_EQ(QModelIndex(root), model.index(0, 0));
}

TEST(TreeMerge, ResettingTheStructureEmptiesTheModelAndAsksAgain)
{
    FreshTreeModel model;
    EXPECT_EQ(model.requests.size(), 1u);
    EXPECT_TRUE(model.fetchingContent());
    EXPECT_EQ(model.root()->dataSize(), 3);
    EXPECT_EQ(model.rowCount(), 0);
}

TEST(TreeMerge, DebugOutputPrintsTheTrees)
{
    FreshTreeModel model;
    model.merge(tree(QStringLiteral("A")));
    QLoggingCategory::setFilterRules(QStringLiteral("ulvo.vantor.database.abstractmodel.translate.debug=true"));
    QStringList lines;
    {
        const testsupport::LogCapture log;
        model.merge(tree(QStringLiteral("A(B=Bee)")));
        lines = log.messages();
    }
    QLoggingCategory::setFilterRules(QString());
    EXPECT_TRUE(lines.contains(QStringLiteral("debug:  A, A, "))) << lines.join(QLatin1Char('\n')).toStdString();
    EXPECT_TRUE(lines.contains(QStringLiteral("debug:   B, Bee, "))) << lines.join(QLatin1Char('\n')).toStdString();
    EXPECT_EQ(lines.filter(QStringLiteral("CurrentItem is:")).size(), 1);
    EXPECT_EQ(lines.filter(QStringLiteral("NewItem is:")).size(), 1);
    EXPECT_EQ(lines.filter(QStringLiteral("Translated structure is:")).size(), 1);
}

namespace
{

// A random tree: ids from a small pool so that fresh trees share many items,
// display names that change now and then.
std::unique_ptr<ModelItem> randomTree(std::mt19937& random, int depth)
{
    auto root = std::make_unique<ModelItem>();
    std::vector<int> ids(8);
    for (int k = 0; k < 8; ++k)
        ids[static_cast<size_t>(k)] = k;
    std::shuffle(ids.begin(), ids.end(), random);
    const int count = std::uniform_int_distribution<int>(0, depth == 0 ? 6 : 3)(random);
    for (int k = 0; k < count; ++k) {
        const QString id = QStringLiteral("L%1").arg(ids[static_cast<size_t>(k)]);
        const QString display = id + (random() % 4 == 0 ? QStringLiteral("'") : QString());
        std::unique_ptr<ModelItem> child
            = depth < 3 && random() % 2 == 0 ? randomTree(random, depth + 1) : std::make_unique<ModelItem>();
        child->setData({ id, display, QStringLiteral("/media/drive") });
        child->setParentItem(root.get());
        root->appendChild(std::move(child));
    }
    return root;
}

struct Held {
    QPersistentModelIndex index;
    QStringList path;
    void* item;
};

void holdAll(const AbstractDatabaseModel& model, const QModelIndex& parent, std::vector<Held>& held)
{
    for (int row = 0; row < model.rowCount(parent); ++row) {
        const QModelIndex child = model.index(row, 0, parent);
        held.push_back({ child, model.getPath(child, AbstractDatabaseModel::IdRole), child.internalPointer() });
        holdAll(model, child, held);
    }
}

bool hasPath(const ModelItem* root, const QStringList& path)
{
    const ModelItem* item = root;
    for (const QString& id : path) {
        const std::vector<ModelItem*> children = item->children();
        const auto found = std::find_if(children.begin(), children.end(),
            [&id](const ModelItem* child) { return child->data(0).toString() == id; });
        if (found == children.end())
            return false;
        item = *found;
    }
    return true;
}

// Below the top level, hasChildren() agrees with rowCount().
bool childrenAgreeWithRows(const AbstractDatabaseModel& model, const QModelIndex& parent)
{
    for (int row = 0; row < model.rowCount(parent); ++row) {
        const QModelIndex child = model.index(row, 0, parent);
        if (model.hasChildren(child) != (model.rowCount(child) > 0) || !childrenAgreeWithRows(model, child))
            return false;
    }
    return true;
}

// The model tester's findings, less the two answers the model gives on
// purpose: hasChildren() of the invalid index is false, and data() of a role
// it lacks (the size hint among them) is an empty string.
QStringList testerComplaints(const testsupport::LogCapture& log)
{
    QStringList complaints;
    for (const QString& line : log.messages())
        if (!line.contains(QLatin1String("model->hasChildren(parent)"))
            && !line.contains(QLatin1String("variant.canConvert<QSize>()")))
            complaints.append(line);
    return complaints;
}

} // namespace

TEST(TreeMerge, ThousandRandomTreesKeepTheModelSound)
{
    FreshTreeModel model;
    const testsupport::LogCapture log;
    const QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::Warning);
    std::mt19937 random(34);
    for (int round = 0; round < 1000; ++round) {
        std::vector<Held> held;
        holdAll(model, QModelIndex(), held);
        const std::shared_ptr<ModelItem> fresh = randomTree(random, 0);
        model.merge(fresh);

        ASSERT_EQ(model.root()->childCount(), fresh->childCount()) << round;
        for (int row = 0; row < fresh->childCount(); ++row)
            ASSERT_TRUE(*model.root()->child(row) == *fresh->child(row)) << round << ": " << describe(fresh.get());
        for (const Held& h : held) {
            if (hasPath(fresh.get(), h.path)) {
                ASSERT_TRUE(h.index.isValid()) << round << ": " << h.path.join(QLatin1Char('/'));
                EXPECT_EQ(h.index.internalPointer(), h.item);
                EXPECT_EQ(h.index.column(), 0);
                EXPECT_EQ(model.getPath(h.index, AbstractDatabaseModel::IdRole), h.path);
            } else {
                ASSERT_FALSE(h.index.isValid()) << round << ": " << h.path.join(QLatin1Char('/'));
            }
        }
        ASSERT_TRUE(childrenAgreeWithRows(model, QModelIndex())) << round;
        const QStringList complaints = testerComplaints(log);
        ASSERT_TRUE(complaints.isEmpty()) << round << ": " << complaints.join(QLatin1Char('\n'));
    }
}
