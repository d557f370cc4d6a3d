#pragma once
// A recording deck with its transport machine held for firing, put into a
// given state by a restore and its recording then cleared.

#include "recordingfsmaccess.h"

#include "engine/transport/playpausecuestuttermachinearchive.h"
#include "engine/transport/playpausecuestuttermachineholder.h"

#include <gtest/gtest.h>

namespace transporttest
{

struct RecordingDeck {
    RecordingFSMAccess access;
    PlayPauseCueStutterMachine::MachineHolder holder { access };

    explicit RecordingDeck(PlayPauseCueStutterMachine::StateId state, int index = 0)
    {
        access.index = index;
        holder.start();
        if (state != PlayPauseCueStutterMachine::StateId::Unloaded) {
            EXPECT_TRUE(holder.deserialize(PlayPauseCueStutterMachine::writeArchive(state, false)));
        }
        access.clear();
    }
};

} // namespace transporttest
