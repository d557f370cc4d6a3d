#include "foreign/supportedfiletypes.h"

#include <QFileInfo>

namespace foreign
{

bool isOfSupportedType(const QStringList& types, const QString& path)
{
    return types.isEmpty() || types.contains(QLatin1Char('.') + QFileInfo(path).suffix().toLower());
}

} // namespace foreign
