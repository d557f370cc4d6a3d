#pragma once
// The registry of deck-effect types: each type name an effect bank slot can
// carry, with the creator of its effect class. Filled once when built and
// only read afterwards; names are exact and case-sensitive.

#include "engine/effects/vantoreffect.h"

#include "ulvo/refcounted.h"

#include <QString>
#include <QStringList>

#include <functional>
#include <map>

class FxFactory : public ulvo::refcounted
{
public:
    using Creator = std::function<ulvo::refptr<VantorEffect>(
        ulvo::INode* parent, const QString& name, StateMap* map, const QString& type)>;

    FxFactory();
    ~FxFactory() override;

    // A new effect of `type` named `name` below `parent` (not yet among its
    // children), its init() done; null for an empty or unknown type.
    ulvo::refptr<VantorEffect> createFx(
        ulvo::INode* parent, const QString& name, StateMap* map, const QString& type) const;
    bool isDspRegistered(const QString& type) const;
    // Every type name in listing order.
    QStringList registeredFxTypes() const;

private:
    void registerFx();

    std::map<QString, Creator> m_registry;
};
