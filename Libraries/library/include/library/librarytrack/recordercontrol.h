#pragma once
// The recorder of the main output: the state node "Recorder" below the
// mixer's main channel ("/Engine/Mixer/Main/Recorder") on configurations
// with a recorder. Recordings go to a folder of the name kSessionsDirName at
// the root of a drive. Recording itself is not built yet: the node carries
// no properties so far.

#include "state/statenode.h"

class RecorderControl : public RefcountedStateNode
{
public:
    static constexpr const char* kSessionsDirName = "Sessions";
    static constexpr const char* kNodeId = "Recorder";

    RecorderControl(ulvo::INode* parent, StateMap* map)
        : RefcountedStateNode(parent, kNodeId, map, false)
    {
    }
};
