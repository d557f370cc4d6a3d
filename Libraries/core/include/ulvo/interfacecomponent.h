#pragma once
// A component that answers for one interface id and knows its parent
// component. The base holds no further interfaces.

#include "ulvo/node.h"

namespace ulvo
{

class CInterfaceComponent : public IObject
{
public:
    explicit CInterfaceComponent(int interfaceId);
    ~CInterfaceComponent() override = default;
    CInterfaceComponent(const CInterfaceComponent&) = delete;
    CInterfaceComponent& operator=(const CInterfaceComponent&) = delete;

    // This component when `id` is its interface id, else null.
    virtual CInterfaceComponent* getInterface(const int& id);
    virtual bool addInterface(CInterfaceComponent* component);
    virtual bool removeInterface(CInterfaceComponent* component);
    virtual bool removeInterface(const int& id);
    virtual void setParentComponent(CInterfaceComponent* parent);
    // True without a parent or when the component is its own parent.
    virtual bool isRootComponent();
    virtual int getUID();
    virtual void setInterfaceUID(int id);

    CInterfaceComponent* parentComponent() const { return m_parent; }

private:
    CInterfaceComponent* m_parent = nullptr;
    int m_interfaceId;
};

} // namespace ulvo
