#include "state/redirectproperty.h"

#include "state/statemap.h"
#include "state/translator.h"

RedirectProperty::RedirectProperty(std::string path, TranslatorFactory* factory, StateMap* map)
    : Property(std::move(path), factory, map)
{
}

RedirectProperty::~RedirectProperty() = default;

ulvo::refptr<Property> RedirectProperty::currentTarget() const
{
    return m_target.load();
}

ulvo::refptr<Property> RedirectProperty::target() const
{
    return currentTarget();
}

void RedirectProperty::setupRedirectedProperty(const std::string& targetPath)
{
    std::lock_guard<std::recursive_mutex> guard(m_switchLock);
    const ulvo::refptr<Property> previous = currentTarget();
    ulvo::refptr<Property> next;
    if (!targetPath.empty()) {
        if (const ulvo::refptr<StateMap> map = stateMap())
            next = map->getProperty(targetPath);
    }
    if (next == previous)
        return;
    if (previous)
        previous->removeObserver(this);
    m_target.store(next);
    // The new target tells us at once when it has a value; that reaches our
    // observers through stateChanged below. Tell them of the switch in any case.
    if (next)
        next->addObserver(this);
    const ulvo::refptr<Translator> shown = translator();
    for (const ulvo::refptr<Property::Observer>& observer : liveObservers()) {
        observer->translatorChanged(this, shown.get());
        observer->stateChanged(this);
    }
}

void RedirectProperty::translatorChanged(Property* property, Translator*)
{
    const ulvo::refptr<Property> current = currentTarget();
    if (current && current.get() == property)
        notifyTranslatorChange();
}

void RedirectProperty::stateChanged(Property* property)
{
    // Only the redirect's observers are told here. A change of the target
    // reaches the target's translator, the one the redirect shows, through
    // the target itself; the call the target makes when we start observing
    // it is, as for any new observer, for us alone.
    const ulvo::refptr<Property> current = currentTarget();
    if (current && current.get() == property)
        notifyObservers();
}

ulvo::refptr<Translator> RedirectProperty::translator() const
{
    if (const ulvo::refptr<Property> current = currentTarget())
        return current->translator();
    return Property::translator();
}

int RedirectProperty::stateType() const
{
    if (const ulvo::refptr<Property> current = currentTarget())
        return current->stateType();
    return Property::stateType();
}

const std::string& RedirectProperty::path() const
{
    // The target stays alive while it is the target; switches happen on the
    // thread that reads the path.
    const Property* current = m_target.peek();
    return current ? current->path() : Property::path();
}
