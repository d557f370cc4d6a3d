#include "gui/VantorSettings.h"

#include "gui/GuiSettings.h"

#include <QSettings>

VantorSettings::VantorSettings(QObject* parent)
    : QObject(parent)
{
}

QVariant VantorSettings::getValue(const QString& key, const QVariant& defaultValue)
{
    return GuiSettings::value(QSettings(), key, defaultValue);
}

QVariant VantorSettings::getValue(const QString& key)
{
    return getValue(key, QVariant());
}

void VantorSettings::setValue(const QString& key, const QVariant& value)
{
    QSettings().setValue(key, value);
}
