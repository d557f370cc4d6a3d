#pragma once
// Which part types a patch may name, and how each part's object is made: a
// registry of rows (name, creator, category) in registration order, the
// first row of a name winning. A row without a creator is a type whose class
// has not landed yet: its part takes its place in a patch (mute, solo,
// children) and plays nothing, and `create` into a chain says it failed.
//
// The process-wide registry (builtIn) is filled once, on its first use,
// through explicit per-area registration functions called in table order
// (self-registering statics would be dropped by the static-library linker);
// std::call_once keeps two threads that create at once from filling it twice.
// builtIn and the two tables are defined with the parts
// (src/parts/registry/builtinparts.cpp): the framework names no part class itself.
// After the fill it is only read, so any thread may use it; registerType
// after the fill is for tests and tools, on the idle thread before rendering.
//
// A row may name the size of its part's voice state; a part whose state does
// not fit the voice manager's block is refused when it is created.

#include "soundengine/framework/qkdsp.h"

#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <string>

class ZqPartChain;

class ZqPartFactory
{
public:
    using Creator = std::function<std::unique_ptr<qkDSP>()>;
    using PartCreator = std::unique_ptr<qkDSP> (*)(qkDSP_Parent* parent, qkStreamInfo* streamInfo);
    // Fills a registry on its first use.
    using Filler = void (*)(ZqPartFactory& factory);

    struct Row {
        std::string name;
        std::function<std::unique_ptr<qkDSP>(qkDSP_Parent*, qkStreamInfo*)> creator; // empty: not landed yet
        int category = 4;
        int voiceBytes = 0; // the part's voice state, 0 for parts without voices
    };

    // An empty registry that registerType fills.
    ZqPartFactory() = default;
    // A registry `filler` fills on its first create, knows or rows.
    explicit ZqPartFactory(Filler filler);
    ZqPartFactory(const ZqPartFactory&) = delete;
    ZqPartFactory& operator=(const ZqPartFactory&) = delete;

    // The program's registry: the full table of 112 types.
    static ZqPartFactory& builtIn();
    // The two tables: every row in table order, then the classes that have landed, area by area.
    static void registerAllParts(ZqPartFactory& factory);
    static void registerTarkelParts(ZqPartFactory& factory);
    // Only "ZqPart" (category 4).
    static void registerMinimalZqParts(ZqPartFactory& factory);

    // Appends a row (no test for a name already present: the first row of a name wins).
    void registerType(const std::string& type, PartCreator creator, int category, int voiceBytes = 0);
    // A row of category 4 whose object is made without parent or stream; an empty creator: not landed yet.
    void registerType(const std::string& type, Creator creator);
    // Gives the first row of `type` its class (an area's registration); false when there is no such row.
    bool setCreator(const std::string& type, PartCreator creator, int voiceBytes = 0);

    bool knows(const std::string& type) const;
    // The object of a new part of `type`; null for a type without one, an
    // unknown type or a part whose voice state does not fit (logged).
    std::unique_ptr<qkDSP> create(
        const std::string& type, qkDSP_Parent* parent = nullptr, qkStreamInfo* streamInfo = nullptr) const;
    // Makes a part of `typeName` into `chain` (part, type, category and the
    // MIDI flags); when nothing can be made the chain's part stays null and
    // "failed to create" is logged with the reason.
    void create(ZqPartChain* chain, const char* typeName, qkDSP_Parent* parent, qkStreamInfo* streamInfo) const;
    // The category of the first row of `typeName`; -1 for null, an unknown
    // name, or before the registry is filled (this does not fill it).
    int partCategory(const char* typeName) const;
    // Every row, in registration order (fills the registry).
    const std::deque<Row>& rows() const;
    // The largest voice state a registered part names.
    int largestVoiceState() const;

private:
    void fill() const;
    const Row* find(const std::string& type) const;

    Filler m_filler = nullptr;
    mutable std::once_flag m_filled;
    mutable std::deque<Row> m_rows;
};
