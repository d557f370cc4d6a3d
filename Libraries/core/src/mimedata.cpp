#include "ulvo/mimedata.h"

ulvoMimeData::ulvoMimeData(QObject* parent)
    : QObject(parent)
{
}

void ulvoMimeData::insert(const QString& format, const QVariant& value)
{
    m_data.insert(format, value);
}

bool ulvoMimeData::contains(const QString& format) const
{
    return m_data.contains(format);
}

QVariant ulvoMimeData::value(const QString& format) const
{
    return m_data.value(format);
}

QVariant ulvoMimeData::toVariant()
{
    return QVariant(m_data);
}
