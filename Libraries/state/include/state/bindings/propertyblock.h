#pragma once
// A group of properties that a control creates under one base path, observes
// as a whole and removes together: any change of any of them is announced by
// changed(), emitted on the notifying thread. The properties leave the state
// tree with the block.

#include "state/bindings/metatypes.h"

#include <QObject>
#include <QString>

#include <map>
#include <string>

class PropertyBlock : public QObject, public Property::Observer, public virtual ulvo::refcounted
{
    Q_OBJECT
public:
    // `basePath` ends in "/": names are appended to it as they are.
    PropertyBlock(StateMap* map, std::string basePath);
    ~PropertyBlock() override;

    // Gets the property at the base path and `name`, gives it `initialState`
    // (announced) and observes it. Nothing without a map.
    void addProperty(const QString& name, const State& initialState);
    // Null and empty for a name the block does not hold.
    ulvo::refptr<Translator> translatorOf(const QString& name) const;
    std::string pathOf(const QString& name) const;
    // Stops observing every property and removes it from the state map.
    void removeAllProperties();

    void stateChanged(Property* property) override;

signals:
    void changed();

private:
    const ulvo::refptr<StateMap> m_map;
    const std::string m_basePath;
    std::map<QString, ulvo::refptr<Property>> m_properties;
};
