#pragma once
// Stands in for an external hardware mixer ("-simulateMixer n", n from 1 to
// 4): the root node "/Mixer" with "NumberOfChannels" (fixed at n) and
// "ChannelAssignment1" … "ChannelAssignment<n>", texts kept on at most one
// channel each, as a mixer assigns a source to one channel. Nothing else of
// a mixer (levels, audio) is simulated. Main thread.

#include "state/statemap.h"
#include "state/statenode.h"

#include <QStringList>

#include <optional>
#include <vector>

class MixerSimulator : public StateNode
{
public:
    static constexpr const char* kSwitch = "-simulateMixer";
    static constexpr int kMinChannels = 1;
    static constexpr int kMaxChannels = 4;
    static constexpr const char* kWrongChannelCount
        = "Wrong number of simulated mixer channels specified ( must be between 1 and 4 )";

    // The channel count the command line asks for: none without the switch;
    // 0 when the argument after it is missing or no decimal number.
    static std::optional<int> requestedChannels(const QStringList& arguments);
    static bool isValidChannelCount(int channels) noexcept
    {
        return channels >= kMinChannels && channels <= kMaxChannels;
    }
    // Logs "Mixer Simulator started with <n> channels".
    static void logStart(int channels);

    // `channels` must be valid (checked on the command line before start-up).
    MixerSimulator(StateMap* stateMap, int channels);
    ~MixerSimulator() override;

    void stateChanged(Property* property) override;

    int channels() const noexcept { return static_cast<int>(m_assignments.size()); }

private:
    ulvo::refptr<Property> m_numberOfChannels;
    std::vector<ulvo::refptr<Property>> m_assignments;
};
