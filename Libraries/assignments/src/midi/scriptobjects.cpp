#include "assignments/scriptobjects.h"

#include "assignments/AssignmentModels.h"

#include "devices/ulvomididevice.h"

#include "state/bindings/qobjproperty.h"
#include "state/bindings/qthreadawareproperty.h"
#include "state/property.h"
#include "state/translator.h"

#include <QQmlEngine>

#include <mutex>

namespace ulvoAssignments
{
namespace Midi
{

void registerMappingTypes()
{
    static std::once_flag once;
    std::call_once(once, [] {
        // The start-up registrations first, in case no start-up ran them.
        ulvoAssignments::initialize();
        ulvo::registerStateMetaTypes();
        qmlRegisterAnonymousType<QObjProperty>("ulvoAssignments", 1);
        qmlRegisterAnonymousType<PositionItem>("ulvoAssignments", 1);
        qmlRegisterUncreatableMetaObject(
            QuitReasons::staticMetaObject, "Vantor", 1, 0, "QuitReasons", QStringLiteral("Can't create an enum."));
    });
}

} // namespace Midi
} // namespace ulvoAssignments
