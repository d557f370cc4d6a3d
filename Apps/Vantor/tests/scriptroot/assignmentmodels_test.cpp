#include "assignments/AssignmentModels.h"
#include "VantorStateMap.h"
#include "VantorTranslatorFactory.h"

#include "state/translators/stringmaptranslator.h"
#include "state/translators/stringtranslator.h"

#include <gtest/gtest.h>

#include <memory>

namespace
{

QStringList column(const QAbstractItemModel& model, const QByteArray& role)
{
    const int key = model.roleNames().key(role, -1);
    QStringList texts;
    for (int row = 0; row < model.rowCount(); ++row)
        texts.append(model.index(row, 0).data(key).toString());
    return texts;
}

} // namespace

TEST(AssignmentModels, SimpleAssignmentsAndPropertiesBelowAPath)
{
    ulvo::refptr<VantorStateMap> map(new VantorStateMap(new VantorTranslatorFactory));
    map->captureIdleThreadId();
    map->registerProperty("/Client/Assignments/Pad/Assignment/SimpleAssignments",
        StringMapTranslator::createInitialState(
            { { "/Engine/Deck1/Play", "/Pad/Controls/Play" }, { "/Engine/Deck1/Cue", "/Pad/Controls/Cue" } }),
        true);
    map->registerProperty("/Client/Assignments/Pad/Name", StringTranslator::createInitialState("Pad", false), true);
    map->registerProperty("/Client/Assignments/Pads/Name", StringTranslator::createInitialState("x", false), true);

    const std::unique_ptr<QAbstractItemModel> assignments(ulvoAssignments::createAssignmentModel(map.get(), "Pad"));
    EXPECT_EQ(column(*assignments, "target"), (QStringList { "/Engine/Deck1/Cue", "/Engine/Deck1/Play" }));
    EXPECT_EQ(column(*assignments, "control"), (QStringList { "/Pad/Controls/Cue", "/Pad/Controls/Play" }));
    EXPECT_EQ(
        std::unique_ptr<QAbstractItemModel>(ulvoAssignments::createAssignmentModel(map.get(), "None"))->rowCount(), 0);

    const std::unique_ptr<QAbstractItemModel> controls(
        ulvoAssignments::createDeviceControlModel(map.get(), "/Client/Assignments/Pad"));
    EXPECT_EQ(column(*controls, "path"),
        (QStringList { "/Client/Assignments/Pad/Assignment/SimpleAssignments", "/Client/Assignments/Pad/Name" }));
    EXPECT_EQ(column(*controls, "stateType"), (QStringList { "25", "8" }));
    EXPECT_EQ(
        std::unique_ptr<QAbstractItemModel>(ulvoAssignments::createStateMapModel(nullptr, "/", 0))->rowCount(), 0);
}
