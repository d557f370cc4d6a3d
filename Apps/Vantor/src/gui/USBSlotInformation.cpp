#include "gui/USBSlotInformation.h"

#include "state/statemap.h"
#include "state/translators/stringtranslator.h"

namespace
{

// The text of a string property; false when the path holds none.
bool stringAt(StateMap* map, const QString& path, QString& text)
{
    const ulvo::refptr<Property> property = map->findProperty(path.toStdString());
    if (!property || property->stateType() != StringTranslator::kStateType)
        return false;
    text = StringTranslator::stringFromState(property->state());
    return true;
}

} // namespace

QString USBSlotInformation::slotAttribute(const QString& path, StateMap* map, const QString& name)
{
    if (!map)
        return QString();
    for (int slot = 1;; ++slot) {
        const QString prefix = QStringLiteral("/Configuration/USBSlot/%1/").arg(slot);
        QString id;
        if (!stringAt(map, prefix + QStringLiteral("Id"), id))
            return QString();
        if (!path.contains(id, Qt::CaseSensitive))
            continue;
        QString attribute;
        return stringAt(map, prefix + name, attribute) ? attribute : QString();
    }
}

QString USBSlotInformation::getLabel(const QString& path, StateMap* map)
{
    return slotAttribute(path, map, QStringLiteral("Label"));
}

int USBSlotInformation::getType(const QString& path, StateMap* map)
{
    bool isNumber = false;
    const int type = slotAttribute(path, map, QStringLiteral("Type")).trimmed().toInt(&isNumber, 10);
    return isNumber ? type : 0;
}
