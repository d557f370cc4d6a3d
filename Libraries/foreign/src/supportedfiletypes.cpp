#include "foreign/supportedfiletypes.h"

#include "library/clientpaths.h"

#include "state/statemap.h"
#include "state/translators/stringlisttranslator.h"

#include <QFileInfo>

namespace foreign
{

QStringList supportedFileTypes(StateMap* map)
{
    if (!map)
        return {};
    const ulvo::refptr<Property> property = map->getProperty(LibraryClientPaths::kSupportedFileTypes);
    const auto* list = property ? qobject_cast<StringListTranslator*>(property->translator().get()) : nullptr;
    return list ? list->getQStringList() : QStringList();
}

bool isOfSupportedType(const QStringList& types, const QString& path)
{
    return types.isEmpty() || types.contains(QLatin1Char('.') + QFileInfo(path).suffix().toLower());
}

} // namespace foreign
