#include "gui/MimeTypes.h"

#include <QQmlContext>

namespace MimeTypes
{

void registerMimeTypes(QQmlContext* context)
{
    if (!context)
        return;
    for (const auto& [name, value] : kContextProperties)
        context->setContextProperty(QLatin1String(name), QLatin1String(value));
}

} // namespace MimeTypes
