// zqtool fold --host N --bus V1,...,V8: one frame of the eight bus slots
// (L R Ls Rs C LFE Lc Rc) written to the main bus of a stream manager on a
// host of N output channels and folded there, as {"out":[...]} (N values).
#include "zqtoolcommand.h"

#include "soundengine/framework/zqstreammanager.h"

#include <cstdio>
#include <cstdlib>
#include <sstream>

namespace
{

int run(const std::vector<std::string>& arguments)
{
    const std::string* host = zqToolOption(arguments, "--host");
    const std::string* bus = zqToolOption(arguments, "--bus");
    if (!host || !bus) {
        std::fprintf(stderr, "zqtool fold: give --host N and --bus V1,...,V8\n");
        return kZqToolUsage;
    }
    char* end = nullptr;
    const long channels = std::strtol(host->c_str(), &end, 10);
    if (end == host->c_str() || *end || channels < 1 || channels > ZqStreamManager::kSlots) {
        std::fprintf(stderr, "zqtool fold: --host takes 1 to %d channels\n", ZqStreamManager::kSlots);
        return kZqToolUsage;
    }
    float values[ZqStreamManager::kSlots] = {};
    std::stringstream list(*bus);
    std::string item;
    int count = 0;
    while (std::getline(list, item, ',')) {
        if (count == ZqStreamManager::kSlots) {
            std::fprintf(stderr, "zqtool fold: --bus takes at most %d values\n", ZqStreamManager::kSlots);
            return kZqToolUsage;
        }
        values[count] = std::strtof(item.c_str(), &end);
        if (end == item.c_str() || *end) {
            std::fprintf(stderr, "zqtool fold: \"%s\" is not a number\n", item.c_str());
            return kZqToolUsage;
        }
        ++count;
    }
    ZqStreamManager manager;
    if (!manager.reset(1, static_cast<int>(channels), 0))
        return kZqToolUsage;
    float host_[ZqStreamManager::kSlots] = {};
    float* outputs[ZqStreamManager::kSlots];
    for (int c = 0; c < ZqStreamManager::kSlots; ++c)
        outputs[c] = &host_[c];
    manager.preRender(nullptr, outputs, 1, 0);
    float** busSlots = manager.getOutputBuffers(0, count);
    for (int s = 0; s < count; ++s)
        busSlots[s][0] += values[s];
    manager.postRender(nullptr, outputs, 1, 0);
    std::printf("{\"out\":[");
    for (long c = 0; c < channels; ++c)
        std::printf("%s%.9g", c ? "," : "", static_cast<double>(host_[c]));
    std::printf("]}\n");
    return 0;
}

const ZqToolCommand::Registration kRegistration({ "fold", "--host N --bus V1,...,V8", &run });

} // namespace
