#include "soundengine/framework/zqpart.h"

#include "soundengine/framework/zqeffect.h"

const qkParameterInfo PI_Mute("Mute/Bypass", 0.0f, &ZqEffect::P_OffOn());
const qkParameterInfo PI_Solo("Solo", 0.0f, &ZqEffect::P_OffOn());

ZqPart::ZqPart(qkDSP_Parent* parent, qkStreamInfo* streamInfo)
    : qkDSP(parent, streamInfo)
{
}

void ZqPart::render(float**, float**, long, long& flags, long)
{
    if (!(flags & kFlagInputsSilent))
        flags &= ~kFlagOutputSilent;
}

void ZqPartChain::clear() noexcept
{
    part.reset();
    name.clear();
    knobPositions.reset();
}

void ZqPartChain::initKnobPositions()
{
    numParameters = part ? static_cast<std::int32_t>(part->getNumParameters(false)) : 0;
    knobPositions = std::make_unique<ZqKnobPosition[]>(static_cast<size_t>(numParameters) + 2);
    for (std::int32_t i = 0; i < numParameters; ++i)
        knobPositions[i].value = part->qkDSP::getParameter(i);
    knobPositions[numParameters].value = muted ? 1.0f : 0.0f;
    knobPositions[numParameters + 1].value = soloed ? 1.0f : 0.0f;
}

ZqPartChainNode::~ZqPartChainNode()
{
    if (ownsChain)
        delete chain;
}

ZqPartChainNode& ZqPartChainNode::operator=(const ZqPartChainNode& other)
{
    if (this != &other) {
        // A copy never owns: two owners would free the chain twice.
        if (ownsChain)
            delete chain;
        chain = other.chain;
        children = other.children;
        ownsChain = false;
    }
    return *this;
}
