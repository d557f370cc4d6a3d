#pragma once
// The pieces of a patch's part tree that are not the patch: the plain part
// (audio passes through), the part slot that holds one part with its type,
// category, mute and solo and knob positions, and the node of the flat
// pre-order array by which a patch encodes its tree.

#include "soundengine/framework/qkdsp.h"

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>

// The plain part: works in place, so its output is its input.
class ZqPart : public qkDSP
{
public:
    ZqPart(qkDSP_Parent* parent, qkStreamInfo* streamInfo);
    using qkDSP::render;
    void render(float** inputs, float** outputs, long frames, long& flags, long offset) override;
};

extern const qkParameterInfo PI_Mute;
extern const qkParameterInfo PI_Solo;

class ZqAssignment;

struct ZqKnobPosition {
    float value = 0.0f;
    // The first relative assignment moving this parameter around its position, or null.
    std::atomic<ZqAssignment*> assignments { nullptr };
};

class ZqPartChain
{
public:
    enum Category : std::int32_t {
        Container = 0,
        MidiEffect = 1,
        Instrument = 2,
        MidiControlledEffect = 3,
        Effect = 4,
    };

    ZqPartChain() = default;
    ~ZqPartChain() { clear(); }
    ZqPartChain(const ZqPartChain&) = delete;
    ZqPartChain& operator=(const ZqPartChain&) = delete;

    // Destroys the part and frees the name and the knob positions.
    void clear() noexcept;
    // numParameters + 2 positions from the part's stored values; then the mute and solo knobs.
    void initKnobPositions();

    std::unique_ptr<qkDSP> part;
    const char* type = nullptr; // the registry's name, not owned
    std::string name;
    std::string id; // the node id of patch XML
    // Written by the renderer, read and moved on by the idle pass (hence atomic).
    std::atomic<std::int32_t> renderState { 3 };
    float fadeGain = 0.0f;
    std::unique_ptr<ZqKnobPosition[]> knobPositions;
    std::int32_t numParameters = 0;
    std::int32_t category = 0;
    bool muted = false;
    bool soloed = false;
    bool receivesMidi = false;
    bool isMidiPart = false;
};

// One entry of a patch's pre-order node array: the subtree of node i is the
// entries i + 1 .. i + children.
struct ZqPartChainNode {
    ZqPartChainNode() = default;
    explicit ZqPartChainNode(ZqPartChain* chain, std::int32_t children = 0, bool ownsChain = true)
        : chain(chain)
        , ownsChain(ownsChain)
        , children(children)
    {
    }
    ~ZqPartChainNode();
    // Copies chain and children; the copy never owns the chain.
    ZqPartChainNode(const ZqPartChainNode& other)
        : chain(other.chain)
        , ownsChain(false)
        , children(other.children)
    {
    }
    // Copies chain and children, releasing a chain this node owned; the copy does not own.
    ZqPartChainNode& operator=(const ZqPartChainNode& other);

    ZqPartChain* chain = nullptr;
    bool ownsChain = true;
    std::int32_t children = 0;

    // The direct children of nodes[index] (count entries in all) in array
    // order: fn(childIndex). Children that claim more entries than follow stop the walk.
    template <typename Fn> static void forEachChild(const ZqPartChainNode* nodes, int count, int index, Fn&& fn)
    {
        if (!nodes || index < 0 || index >= count)
            return;
        const int last = index + nodes[index].children;
        for (int j = index + 1; j <= last && j < count; j += nodes[j].children + 1)
            fn(j);
    }
};
