#pragma once
// Which part types a patch may name, and how each part's object is made.
// A type can be known without an object yet: its part takes its place in the
// patch (mute, solo, children) and plays nothing.
//
// Built once, then only read, so any thread may use it.

#include "soundengine/qkdsp.h"

#include <functional>
#include <map>
#include <memory>
#include <string>

class ZqPartFactory
{
public:
    using Creator = std::function<std::unique_ptr<qkDSP>()>;

    ZqPartFactory() = default;

    // The program's part types.
    static const ZqPartFactory& builtIn();

    // `creator` may be empty: the type is known and has no object yet.
    void registerType(const std::string& type, Creator creator);
    bool knows(const std::string& type) const;
    // The object of a new part of `type`; null for a type without one (or an unknown type).
    std::unique_ptr<qkDSP> create(const std::string& type) const;

private:
    std::map<std::string, Creator> m_creators;
};
