#include "assignments/AssignmentModels.h"

#include "assignments/imagepainter.h"
#include "assignments/midilearn.h"
#include "assignments/models.h"
#include "assignments/outputassignment.h"
#include "assignments/scriptobjects.h"
#include "assignments/serializer.h"

#include "devices/ulvomidimessage.h"

#include "state/bindings/metatypes.h"
#include "state/bindings/qthreadawareproperty.h"

#include <QQmlEngine>

#include <mutex>

// Outside any namespace, as the resource initialiser requires.
static void initMappingResources()
{
    Q_INIT_RESOURCE(assignments);
}

namespace ulvoAssignments
{

void initialize()
{
    static std::once_flag once;
    std::call_once(once, [] {
        constexpr const char* uri = "ulvoAssignments";
        qRegisterMetaType<ulvoMidiMessage>("ulvoMidiMessage");
        qRegisterMetaType<Serializer::Component*>("Serializer::Component*");
        initMappingResources();
        qmlRegisterType<Midi::MidiAssignmentItem>(uri, 1, 0, "MidiAssignment");
        qmlRegisterType<Midi::OutputAssignment>(uri, 1, 0, "OutputAssignment");
        qmlRegisterType<QThreadAwareProperty>(uri, 1, 0, "QObjProperty");
        qmlRegisterType<Midi::HighSpeedMotorAssignment>(uri, 1, 0, "HighSpeedMotorAssignment");
        qmlRegisterUncreatableType<Midi::QmlMidiDevice>(
            uri, 1, 0, "MidiDevice", QStringLiteral("Provided by the context"));
        const QString reason = QStringLiteral("Provided via application script root");
        qmlRegisterUncreatableType<ControlModel>(uri, 1, 0, "ControlModel", reason);
        qmlRegisterUncreatableType<AssignmentModel>(uri, 1, 0, "AssignmentModel", reason);
        qRegisterMetaType<ulvo::refptr<Translator>>("ulvo::refptr<Translator>");
        qRegisterMetaType<Midi::LearnResult>("LearnResult");
        qmlRegisterType<Graphics::ImagePainter>(uri, 1, 0, "Painter");
    });
}

ControlModel* createDeviceControlModel(StateMap* map, const QString& prefix)
{
    return new ControlModel(map, prefix);
}

AssignmentModel* createAssignmentModel(StateMap* map, const QString& prefix)
{
    return new AssignmentModel(map, prefix);
}

StateMapModel* createStateMapModel(StateMap* map, const QString& rootPath, int assignableFilter)
{
    return new StateMapModel(map, rootPath, assignableFilter);
}

} // namespace ulvoAssignments
