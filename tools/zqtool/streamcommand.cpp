// zqtool stream --rate R --tempo T [--beats-per-bar N] [--beat B]: a stream
// description's frames per beat and bar phase (N beats to the bar: N/4).
#include "zqtoolcommand.h"

#include "soundengine/framework/qkstreaminfo.h"

#include <cstdio>
#include <cstdlib>
#include <stdexcept>

namespace
{

bool number(const std::vector<std::string>& arguments, const char* option, double& value)
{
    const std::string* given = zqToolOption(arguments, option);
    if (!given)
        return false;
    char* end = nullptr;
    value = std::strtod(given->c_str(), &end);
    if (end == given->c_str() || *end)
        throw std::invalid_argument(std::string(option) + " takes a number");
    return true;
}

int run(const std::vector<std::string>& arguments)
{
    try {
        double rate = 0.0;
        double tempo = 0.0;
        if (!number(arguments, "--rate", rate) || !number(arguments, "--tempo", tempo)) {
            std::fprintf(stderr, "zqtool stream: give --rate R and --tempo T\n");
            return kZqToolUsage;
        }
        qkStreamInfo info;
        info.setSampleRate(static_cast<float>(rate));
        info.setTempo(tempo);
        double beatsPerBar = 0.0;
        if (number(arguments, "--beats-per-bar", beatsPerBar)) {
            info.setBeatsPerBar(beatsPerBar); // throws "Bad Value!" for 0 or less
            info.setSignatureNominator(beatsPerBar);
        }
        double beat = 0.0;
        if (number(arguments, "--beat", beat))
            info.setCurrentBeat(beat);
        std::printf("{\"framesPerBeat\":%s,\"beatsPerFrame\":%s,\"beatsPerBar\":%s,\"beat\":%s,\"phase\":%s}\n",
            zqToolJsonNumber(info.getFramesPerBeat()).c_str(), zqToolJsonNumber(info.getBeatsPerFrame()).c_str(),
            zqToolJsonNumber(info.getBeatsPerBar()).c_str(), zqToolJsonNumber(info.getCurrentBeat()).c_str(),
            zqToolJsonNumber(info.getBeatPhase()).c_str());
        return 0;
    } catch (const std::exception& error) {
        std::fprintf(stderr, "zqtool stream: %s\n", error.what());
        return kZqToolUsage;
    }
}

const ZqToolCommand::Registration kRegistration(
    { "stream", "--rate R --tempo T [--beats-per-bar N] [--beat B]", &run });

} // namespace
