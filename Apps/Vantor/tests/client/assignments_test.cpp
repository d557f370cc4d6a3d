// The mapping system's start-up registrations: a MIDI message can be copied
// by its type name, as queued calls across threads copy their arguments.
#include "assignments/AssignmentModels.h"

#include "devices/ulvomidimessage.h"

#include <gtest/gtest.h>

#include <QMetaType>
#include <QVariant>

TEST(Assignments, InitializeRegistersTheMidiMessageType)
{
    ulvoAssignments::initialize();
    ulvoAssignments::initialize();
    const int type = QMetaType::type("ulvoMidiMessage");
    ASSERT_NE(type, QMetaType::UnknownType);
    EXPECT_EQ(type, qMetaTypeId<ulvoMidiMessage>());
    EXPECT_EQ(QMetaType::sizeOf(type), 32);

    ulvoMidiMessage message = ulvoMidiMessage::createNoteOn(0, 60, 127);
    message.setTimestamp(12.5);
    void* copy = QMetaType::create(type, &message);
    ASSERT_NE(copy, nullptr);
    message.clear();
    const auto* copied = static_cast<const ulvoMidiMessage*>(copy);
    EXPECT_EQ(copied->toString(), "0x90 0x3c 0x7f ");
    EXPECT_EQ(copied->timestamp(), 12.5);
    QMetaType::destroy(type, copy);

    const QVariant value = QVariant::fromValue(ulvoMidiMessage::createMidiClock());
    EXPECT_EQ(QString::fromLatin1(value.typeName()), QStringLiteral("ulvoMidiMessage"));
    EXPECT_TRUE(value.value<ulvoMidiMessage>().isMidiClock());
}
