#include "bindingstestsupport.h"

#include "state/bindings/stringlisttranslatorpropertymodel.h"
#include "state/translators/childlisttranslator.h"
#include "state/translators/selectablestringlisttranslator.h"
#include "state/translators/stringlisttranslator.h"
#include "state/translators/twostatetranslator.h"

#include <QSignalSpy>

namespace
{

using namespace bindingstest;

State list(const QStringList& entries)
{
    return StringListTranslator::createInitialState(0, 0, entries, 0, true);
}

State selectable(const QStringList& entries, const QList<int>& selection)
{
    return SelectableStringListTranslator::createInitialState(0, 0, selection, entries, true);
}

// Row removals and insertions a model announces, as "-row" and "+row".
class RowChanges
{
public:
    explicit RowChanges(QAbstractItemModel* model)
    {
        QObject::connect(model, &QAbstractItemModel::rowsRemoved,
            [this](const QModelIndex&, int first, int) { changes.append(QStringLiteral("-%1").arg(first)); });
        QObject::connect(model, &QAbstractItemModel::rowsInserted,
            [this](const QModelIndex&, int first, int) { changes.append(QStringLiteral("+%1").arg(first)); });
    }
    QStringList changes;
};

struct ListFixture {
    explicit ListFixture(const State& initial)
    {
        property = map->registerProperty("/GUI/List", initial, true);
        wrapper = new QObjProperty(property.get());
    }
    ulvo::refptr<StateMap> map = makeMap();
    ulvo::refptr<Property> property;
    ulvo::refptr<QObjProperty> wrapper;
};

TEST(StringListModel, FollowsTheListWithTheFewestRowChanges)
{
    struct Case {
        QStringList before;
        QStringList after;
        QStringList rows;
        QStringList changes;
    };
    const Case cases[] = {
        { { "A", "B", "C" }, { "A", "C", "D" }, { "A", "C", "D" }, { "-1", "+2" } },
        // Both texts were there before: nothing moves.
        { { "A", "B" }, { "B", "A" }, { "A", "B" }, {} },
        { { "A" }, { "X", "X", "A" }, { "X", "X", "A" }, { "+0", "+1" } },
        { { "A", "B" }, { "A", "A", "B" }, { "A", "B" }, {} },
        { { "A", "B", "C" }, {}, {}, { "-0", "-0", "-0" } },
    };
    for (const Case& c : cases) {
        ListFixture fixture(list(c.before));
        StringListTranslatorPropertyModel model;
        model.setStateProperty(fixture.wrapper.get());
        ASSERT_EQ(model.stringList(), c.before);
        RowChanges rows(&model);
        fixture.property->replace(list(c.after), false);
        EXPECT_EQ(model.stringList(), c.rows) << c.after.join(',').toStdString();
        EXPECT_EQ(rows.changes, c.changes) << c.after.join(',').toStdString();
    }
}

TEST(StringListModel, ShowsTwoStateTextsAndChildNames)
{
    auto map = makeMap();
    ulvo::refptr<Property> toggle = map->registerProperty(
        "/GUI/Toggle", TwoStateTranslator::createInitialState(false, false, "Hidden", "Shown", false), true);
    ulvo::refptr<Property> children
        = map->registerProperty("/GUI/children", ChildListTranslator::createInitialState({ "Deck1", "Deck2" }), true);
    ulvo::refptr<Property> other = map->registerProperty("/GUI/Text", text("x"), true);
    ulvo::refptr<QObjProperty> toggleWrapper(new QObjProperty(toggle.get()));
    ulvo::refptr<QObjProperty> childrenWrapper(new QObjProperty(children.get()));
    ulvo::refptr<QObjProperty> otherWrapper(new QObjProperty(other.get()));

    StringListTranslatorPropertyModel model;
    model.setStateProperty(toggleWrapper.get());
    EXPECT_EQ(model.stringList(), QStringList({ "Hidden", "Shown" }));
    model.setStateProperty(childrenWrapper.get());
    EXPECT_EQ(model.stringList(), QStringList({ "Deck1", "Deck2" }));
    qobject_cast<ChildListTranslator*>(children->translator().get())->addChild("Deck3", nullptr);
    EXPECT_EQ(model.stringList(), QStringList({ "Deck1", "Deck2", "Deck3" }));
    // A property of another kind has no entries.
    model.setStateProperty(otherWrapper.get());
    EXPECT_TRUE(model.stringList().isEmpty());

    // Cleared, the model stops following and keeps its rows.
    model.setStateProperty(childrenWrapper.get());
    model.setStateProperty(nullptr);
    qobject_cast<ChildListTranslator*>(children->translator().get())->addChild("Deck4", nullptr);
    EXPECT_EQ(model.stringList(), QStringList({ "Deck1", "Deck2", "Deck3" }));
}

TEST(StringListModel, FillsOnceAnUntypedPropertyGetsItsList)
{
    auto map = makeMap();
    ulvo::refptr<Property> property = map->getProperty("/GUI/Later");
    ulvo::refptr<QObjProperty> wrapper(new QObjProperty(property.get()));
    StringListTranslatorPropertyModel model;
    QSignalSpy changed(&model, SIGNAL(statePropertyChanged()));
    model.setStateProperty(wrapper.get());
    model.setStateProperty(wrapper.get());
    EXPECT_EQ(changed.count(), 1);
    EXPECT_EQ(model.rowCount(), 0);
    property->replace(list({ "One", "Two" }), false);
    EXPECT_EQ(model.stringList(), QStringList({ "One", "Two" }));
}

TEST(SelectableStringListModel, ASelectionChangeResetsTheSelectableModelOnly)
{
    ListFixture fixture(selectable({ "A", "B", "C" }, { 0 }));
    SelectableStringListTranslatorPropertyModel selectableModel;
    StringListTranslatorPropertyModel plainModel;
    selectableModel.setStateProperty(fixture.wrapper.get());
    plainModel.setStateProperty(fixture.wrapper.get());
    QSignalSpy selectableResets(&selectableModel, SIGNAL(modelReset()));
    QSignalSpy plainResets(&plainModel, SIGNAL(modelReset()));

    const QModelIndex b = selectableModel.index(1);
    EXPECT_FALSE(selectableModel.data(b, SelectableStringListTranslatorPropertyModel::kSelectedRole).toBool());
    // Writing "selected" selects the row, whatever the value written.
    EXPECT_TRUE(selectableModel.setData(b, false, SelectableStringListTranslatorPropertyModel::kSelectedRole));
    EXPECT_TRUE(selectableModel.data(b, SelectableStringListTranslatorPropertyModel::kSelectedRole).toBool());
    EXPECT_EQ(selectableModel.translator()->selection(), QList<int>({ 0, 1 }));
    EXPECT_EQ(selectableResets.count(), 1);
    EXPECT_EQ(plainResets.count(), 0);

    EXPECT_EQ(selectableModel.roleNames().value(257), "selected");
    EXPECT_FALSE(selectableModel.setData(selectableModel.index(7), true, 257));
    EXPECT_FALSE(selectableModel.data(selectableModel.index(7), 257).isValid());
}

TEST(SelectableStringListModel, OnlyASelectableListHasEntries)
{
    ListFixture fixture(list({ "A", "B" }));
    SelectableStringListTranslatorPropertyModel model;
    model.setStateProperty(fixture.wrapper.get());
    EXPECT_EQ(model.rowCount(), 0);
    EXPECT_EQ(model.translator(), nullptr);
    EXPECT_FALSE(model.setData(model.index(0), true, 257));
    model.setStateProperty(nullptr);
    EXPECT_EQ(model.stateProperty(), nullptr);
    EXPECT_EQ(model.observedProperty(), nullptr);
}

TEST(StringListModel, QmlDelegatesSurviveListChanges)
{
    ListFixture fixture(list({ "Intro", "Verse", "Chorus" }));
    QmlDocument document;
    document.setObject("sectionsProperty", fixture.wrapper.get());
    QObject* root = document.load(R"(
Item {
    property int created: 0
    property var shown: []
    StringListTranslatorPropertyModel { id: sections; stateProperty: sectionsProperty }
    Repeater {
        id: repeater
        model: sections
        delegate: Item {
            property string label: display
            Component.onCompleted: created = created + 1
        }
    }
    function labels() {
        var result = []
        for (var i = 0; i < repeater.count; ++i)
            result.push(repeater.itemAt(i).label)
        return result
    }
})");
    ASSERT_NE(root, nullptr);
    EXPECT_EQ(document.read("created").toInt(), 3);

    fixture.property->replace(list({ "Intro", "Chorus", "Outro" }), false);
    QVariant labels;
    QMetaObject::invokeMethod(root, "labels", Q_RETURN_ARG(QVariant, labels));
    EXPECT_EQ(labels.toStringList(), QStringList({ "Intro", "Chorus", "Outro" }));
    // One delegate for the new entry; the others were kept.
    EXPECT_EQ(document.read("created").toInt(), 4);
}

TEST(SelectableStringListModel, QmlWritesTheSelectedRole)
{
    ListFixture fixture(selectable({ "Low", "Mid", "High" }, { 0 }));
    QmlDocument document;
    document.setObject("bandsProperty", fixture.wrapper.get());
    QObject* root = document.load(R"(
Item {
    SelectableStringListTranslatorPropertyModel { id: bands; stateProperty: bandsProperty }
    Repeater {
        id: repeater
        model: bands
        delegate: Item {
            property bool isSelected: selected
            function pick() { selected = true }
        }
    }
    function pick(row) { repeater.itemAt(row).pick() }
    function selectedAt(row) { return repeater.itemAt(row).isSelected }
})");
    ASSERT_NE(root, nullptr);
    QMetaObject::invokeMethod(root, "pick", Q_ARG(QVariant, 2));
    auto* translator = qobject_cast<SelectableStringListTranslator*>(fixture.property->translator().get());
    EXPECT_EQ(translator->selection(), QList<int>({ 0, 2 }));
    QVariant selected;
    QMetaObject::invokeMethod(root, "selectedAt", Q_RETURN_ARG(QVariant, selected), Q_ARG(QVariant, 2));
    EXPECT_TRUE(selected.toBool());
}

} // namespace
