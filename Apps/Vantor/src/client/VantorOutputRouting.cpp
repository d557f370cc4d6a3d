#include "client/VantorOutputRouting.h"

#include <algorithm>

QStringList outputChannelList(int channels)
{
    if (channels <= 0)
        return { QStringLiteral("No Output channels available") };
    if (channels == 1)
        return { QStringLiteral("Audio Output 1") };
    QStringList list;
    for (int pair = 0; pair < channels / 2; ++pair)
        list << QStringLiteral("Audio Output %1/%2").arg(2 * pair + 1).arg(2 * pair + 2);
    return list;
}

void assignChannelOut(int index, float** channels, int count, float** pair) noexcept
{
    if (count == 1) {
        pair[0] = pair[1] = channels[0];
        return;
    }
    if (count < 2 || !channels) {
        pair[0] = pair[1] = nullptr;
        return;
    }
    const int pairs = count / 2;
    int number = index % pairs;
    if (number < 0)
        number += pairs;
    pair[0] = channels[2 * number];
    pair[1] = channels[2 * number + 1];
}

void routeOutputs(const VantorRoutingLayout& layout, const VantorRoutingChoices& choices, float** outputs,
    int outputCount, VantorRoute& route) noexcept
{
    const int deckChannels = std::clamp(2 * layout.numberOfDecks, 0, VantorRoute::kMaxChannelOutputs);
    for (int i = 0; i < deckChannels; ++i)
        route.channelOutputs[i] = route.furtherChannels1[i] = route.furtherChannels2[i] = nullptr;
    route.nullPair[0] = route.nullPair[1] = nullptr;
    route.cue[0] = route.cue[1] = nullptr;
    route.zone[0] = route.zone[1] = nullptr;

    assignChannelOut(choices.masterPair.load(std::memory_order_relaxed), outputs, outputCount, route.master);
    const int copied = std::min(deckChannels, outputCount);
    for (int i = 0; i < copied; ++i)
        route.channelOutputs[i] = outputs[i];
    if (layout.hasCueChannel)
        assignChannelOut(choices.cuePair.load(std::memory_order_relaxed), outputs, outputCount, route.cue);
    if (layout.hasZoneOut) {
        if (copied < 7) {
            route.zone[0] = route.master[0];
            route.zone[1] = route.master[1];
        } else {
            route.zone[0] = route.channelOutputs[6];
            route.zone[1] = route.channelOutputs[7];
            // The fourth deck's direct outputs yield to the zone output.
            if (choices.zoneOutActive.load(std::memory_order_relaxed))
                route.channelOutputs[6] = route.channelOutputs[7] = nullptr;
        }
    }
}
