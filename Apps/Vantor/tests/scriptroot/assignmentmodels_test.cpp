// The factories of the mapping editor's models, as the script root calls
// them: each makes the library's real model over the given state tree.
#include "assignments/AssignmentModels.h"
#include "assignments/models.h"
#include "VantorStateMap.h"
#include "VantorTranslatorFactory.h"

#include "state/translators/stringtranslator.h"

#include <gtest/gtest.h>

#include <memory>

TEST(AssignmentModels, TheFactoriesMakeTheMappingEditorsModels)
{
    ulvo::refptr<VantorStateMap> map(new VantorStateMap(new VantorTranslatorFactory));
    map->captureIdleThreadId();
    map->registerProperty("/Client/Assignments/Pad/Name", StringTranslator::createInitialState("Pad", false), true);
    map->registerProperty("/Client/Assignments/Pads/Name", StringTranslator::createInitialState("x", false), true);

    const std::unique_ptr<ulvoAssignments::StateMapModel> tree(
        ulvoAssignments::createStateMapModel(map.get(), "/Client/Assignments/Pad", 0));
    EXPECT_EQ(static_cast<QObject*>(tree.get())->parent(), nullptr);
    tree->buildEntries();
    // Folders first; the plain prefix test takes "/Client/Assignments/Pads" too.
    ASSERT_EQ(tree->rowCount(), 2);
    EXPECT_EQ(tree->index(0, 0).data().toString(), "Pads");
    EXPECT_EQ(tree->index(1, 0).data().toString(), "Name");
    EXPECT_EQ(tree->index(1, 0).data(356).toString(), "/Client/Assignments/Pad/Name");

    // Without a device's control trees the two device models stay empty.
    const std::unique_ptr<ulvoAssignments::AssignmentModel> assignments(
        ulvoAssignments::createAssignmentModel(map.get(), "/Client/Assignments/Pad/"));
    assignments->buildEntries();
    EXPECT_EQ(assignments->rowCount(), 0);
    EXPECT_EQ(assignments->roleNames().value(257), "name");
    const std::unique_ptr<ulvoAssignments::ControlModel> controls(
        ulvoAssignments::createDeviceControlModel(map.get(), "/Client/Assignments/Pad/"));
    controls->buildEntries();
    EXPECT_EQ(controls->rowCount(), 0);
    EXPECT_EQ(controls->roleNames().value(262), "midiIndex");
    EXPECT_EQ(std::unique_ptr<ulvoAssignments::StateMapModel>(ulvoAssignments::createStateMapModel(nullptr, "/", 0))
                  ->rowCount(),
        0);
}
