#include "gui/FocusAreaTypes.h"

#include <QQmlContext>

void FocusAreaTypes::registerTypes(QQmlContext* context)
{
    if (!context)
        return;
    for (const auto& [name, value] : kAreas)
        context->setContextProperty(QLatin1String(name), QLatin1String(value));
}
