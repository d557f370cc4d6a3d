// The start-up registrations: the meta types by their names, the QML types
// of ulvoAssignments 1.0 that documents declare, the ones QML may not create
// with their reasons, and the editor's model factories.
#include "assignments/AssignmentModels.h"
#include "assignments/midilearn.h"
#include "assignments/models.h"
#include "assignments/serializer.h"

#include "state/bindings/metatypes.h"

#include <QQmlComponent>
#include <QQmlEngine>

#include <gtest/gtest.h>

#include <memory>

namespace registrationtest
{

namespace
{

// The errors of creating `body` (after the imports) in a fresh engine; empty when it was created.
QString creationErrors(const QString& body)
{
    QQmlEngine engine;
    engine.addImportPath(QStringLiteral(":/ulvoAssignments/"));
    QQmlComponent component(&engine);
    component.setData(("import QtQuick 2.0\nimport ulvoAssignments 1.0\n" + body).toUtf8(), QUrl());
    std::unique_ptr<QObject> object(component.create());
    return object ? QString() : component.errorString();
}

} // namespace

TEST(MappingRegistration, RegistersTheMetaTypesAndTheModuleOnce)
{
    ulvoAssignments::initialize();
    ulvoAssignments::initialize();
    for (const char* name : { "ulvoMidiMessage", "Serializer::Component*", "ulvo::refptr<Translator>", "LearnResult" })
        EXPECT_NE(QMetaType::type(name), QMetaType::UnknownType) << name;
    EXPECT_EQ(QMetaType::type("LearnResult"), qMetaTypeId<ulvoAssignments::Midi::LearnResult>());

    EXPECT_EQ(creationErrors("Item {\n MidiAssignment { }\n OutputAssignment { }\n HighSpeedMotorAssignment { }\n"
                             " Painter { }\n property QObjProperty wrapper: null\n}\n"),
        "");
    EXPECT_TRUE(creationErrors("MidiDevice { }\n").contains("Provided by the context"));
    EXPECT_TRUE(creationErrors("ControlModel { }\n").contains("Provided via application script root"));
    EXPECT_TRUE(creationErrors("AssignmentModel { }\n").contains("Provided via application script root"));

    // The factories accept a missing state tree and give models without a parent.
    std::unique_ptr<ulvoAssignments::ControlModel> controls(
        ulvoAssignments::createDeviceControlModel(nullptr, QStringLiteral("/Client/Assignments/Pad/")));
    std::unique_ptr<ulvoAssignments::AssignmentModel> assignments(
        ulvoAssignments::createAssignmentModel(nullptr, QStringLiteral("/Client/Assignments/Pad/")));
    std::unique_ptr<ulvoAssignments::StateMapModel> properties(
        ulvoAssignments::createStateMapModel(nullptr, QStringLiteral("/Engine"), 1));
    EXPECT_EQ(static_cast<QObject*>(controls.get())->parent(), nullptr);
    EXPECT_EQ(static_cast<QObject*>(assignments.get())->parent(), nullptr);
    EXPECT_EQ(static_cast<QObject*>(properties.get())->parent(), nullptr);
}

} // namespace registrationtest
