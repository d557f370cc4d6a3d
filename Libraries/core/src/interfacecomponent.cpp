#include "ulvo/interfacecomponent.h"

namespace ulvo
{

CInterfaceComponent::CInterfaceComponent(int interfaceId)
    : m_interfaceId(interfaceId)
{
}

CInterfaceComponent* CInterfaceComponent::getInterface(const int& id)
{
    return id == m_interfaceId ? this : nullptr;
}

bool CInterfaceComponent::addInterface(CInterfaceComponent*)
{
    return false;
}

bool CInterfaceComponent::removeInterface(CInterfaceComponent*)
{
    return false;
}

bool CInterfaceComponent::removeInterface(const int&)
{
    return false;
}

void CInterfaceComponent::setParentComponent(CInterfaceComponent* parent)
{
    m_parent = parent;
}

bool CInterfaceComponent::isRootComponent()
{
    return m_parent == nullptr || m_parent == this;
}

int CInterfaceComponent::getUID()
{
    return m_interfaceId;
}

void CInterfaceComponent::setInterfaceUID(int id)
{
    m_interfaceId = id;
}

} // namespace ulvo
