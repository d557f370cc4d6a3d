#include "assignments/scriptobjects.h"

#include "devices/ulvomididevice.h"

#include "state/bindings/qobjproperty.h"
#include "state/bindings/qthreadawareproperty.h"
#include "state/property.h"
#include "state/translator.h"

#include <QQmlEngine>

#include <mutex>

// Outside any namespace, as the resource initialiser requires.
static void initAssignmentResources()
{
    Q_INIT_RESOURCE(assignments);
}

namespace ulvoAssignments
{
namespace Midi
{

void registerMappingTypes()
{
    static std::once_flag once;
    std::call_once(once, [] {
        initAssignmentResources();
        qRegisterMetaType<ulvoMidiMessage>("ulvoMidiMessage");
        ulvo::registerStateMetaTypes();
        qmlRegisterType<MidiAssignmentItem>("ulvoAssignments", 1, 0, "MidiAssignment");
        qmlRegisterType<HighSpeedMotorAssignment>("ulvoAssignments", 1, 0, "HighSpeedMotorAssignment");
        qmlRegisterType<QThreadAwareProperty>("ulvoAssignments", 1, 0, "QObjProperty");
        qmlRegisterAnonymousType<QObjProperty>("ulvoAssignments", 1);
        qmlRegisterAnonymousType<PositionItem>("ulvoAssignments", 1);
        qmlRegisterUncreatableMetaObject(
            QuitReasons::staticMetaObject, "Vantor", 1, 0, "QuitReasons", QStringLiteral("Can't create an enum."));
    });
}

} // namespace Midi
} // namespace ulvoAssignments
