#include "ulvoquickdefaultbinding.h"

#include <QtQml/private/qqmlproperty_p.h>

ulvoQuickDefaultBinding::ulvoQuickDefaultBinding(QObject* target, int propertyIndex, Restore restore)
    : m_restore(restore)
{
    m_target = target;
    m_targetIndex = QQmlPropertyIndex(propertyIndex);
}

ulvoQuickDefaultBinding::Handle ulvoQuickDefaultBinding::install(QObject* target, int propertyIndex, Restore restore)
{
    const Handle binding(new ulvoQuickDefaultBinding(target, propertyIndex, restore));
    // The owner's value already is the default: enabling would only compute it again, before the
    // object is complete.
    QQmlPropertyPrivate::setBinding(binding.data(), QQmlPropertyPrivate::DontEnable);
    binding->m_enabled = true;
    return binding;
}

void ulvoQuickDefaultBinding::remove()
{
    if (holds())
        QQmlPropertyPrivate::removeBinding(this);
}

void ulvoQuickDefaultBinding::setEnabled(bool enabled, QQmlPropertyData::WriteFlags /*flags*/)
{
    m_enabled = enabled;
    if (enabled && m_restore && targetObject())
        m_restore(targetObject());
}
