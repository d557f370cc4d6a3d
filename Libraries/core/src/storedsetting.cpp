#include "ulvo/storedsetting.h"

#include <QByteArray>
#include <QDataStream>

namespace ulvoUtils
{

namespace
{

QByteArray streamed(const QVariant& value)
{
    QByteArray bytes;
    QDataStream stream(&bytes, QIODevice::WriteOnly);
    stream << value;
    return bytes;
}

// Values of a type without a comparison (a list of the models' pairs)
// compare by their streamed form; an integer read back as text, by value.
bool same(const QVariant& stored, const QVariant& value)
{
    if (!stored.isValid())
        return false;
    return stored == value || streamed(stored) == streamed(value);
}

} // namespace

bool storeSettingIfChanged(QSettings& settings, const QString& key, const QVariant& value)
{
    if (same(settings.value(key), value))
        return false;
    settings.setValue(key, value);
    return true;
}

bool storeSettingIfChanged(const QString& key, const QVariant& value)
{
    QSettings settings;
    return storeSettingIfChanged(settings, key, value);
}

} // namespace ulvoUtils
