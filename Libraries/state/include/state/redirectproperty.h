#pragma once
// A property that stands at its own path but shows another property's value.
// Its observers register once; when the target is switched they are told of
// the new target's translator and state without registering again.
//
// Target switches happen on the idle thread (readers of translator(), path()
// and stateType() run there too); they are serialised by a recursive mutex
// that is held while the redirect's observers are told.

#include "state/property.h"

#include <mutex>
#include <string>

class RedirectProperty : public Property::Observer, public Property
{
public:
    RedirectProperty(std::string path, TranslatorFactory* factory, StateMap* map);
    ~RedirectProperty() override;

    // Points the redirect at the property at `targetPath` (created when
    // missing); an empty path removes the target.
    void setupRedirectedProperty(const std::string& targetPath);

    // From the target.
    void translatorChanged(Property* property, Translator* translator) override;
    void stateChanged(Property* property) override;

    // The target's, or the own ones without a target.
    ulvo::refptr<Translator> translator() const override;
    // Never: the translator a redirect answers with is its target's.
    bool holdsTranslator(const Translator*) const noexcept override { return false; }
    int stateType() const override;
    const std::string& path() const override;
    // The path under which the map holds the redirect.
    const std::string& realPath() const { return Property::path(); }

    ulvo::refptr<Property> target() const;

private:
    ulvo::refptr<Property> currentTarget() const;

    ulvo::AtomicRefptr<Property> m_target; // read without a lock on any thread
    std::recursive_mutex m_switchLock;
};
