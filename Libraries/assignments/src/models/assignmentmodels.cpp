#include "assignments/AssignmentModels.h"

#include "assignments/models.h"

#include "devices/ulvomidimessage.h"

#include <QQmlEngine>

namespace ulvoAssignments
{

void initialize()
{
    static const bool registered = [] {
        qRegisterMetaType<ulvoMidiMessage>("ulvoMidiMessage");
        const QString reason = QStringLiteral("Provided via application script root");
        qmlRegisterUncreatableType<ControlModel>("ulvoAssignments", 1, 0, "ControlModel", reason);
        qmlRegisterUncreatableType<AssignmentModel>("ulvoAssignments", 1, 0, "AssignmentModel", reason);
        return true;
    }();
    (void)registered;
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
