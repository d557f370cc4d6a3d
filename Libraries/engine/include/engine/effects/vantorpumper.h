#pragma once
// The pumper deck effect: each deck's block owns the sound engine's Pumper
// part, which ducks the deck on the beat grid; the node publishes a
// selection of its parameters. Always follows the stream's beat: no sync
// parameter, never synced, and the bank's rate does not reach it.

#include "engine/effects/vantoreffect.h"

#include "soundengine/parts/effects/pumper.h"

class VantorPumper : public VantorEffect
{
public:
    static constexpr const char* kTypeName = "Pumper";

    VantorPumper(ulvo::INode* parent, const QString& name, StateMap* map, const QString& type);
    static ulvo::refptr<VantorEffect> create(
        ulvo::INode* parent, const QString& name, StateMap* map, const QString& type);

    void init() override;
    void setupStandardSmartControls() override;

    Pumper* algo(unsigned int deck) const;
};
