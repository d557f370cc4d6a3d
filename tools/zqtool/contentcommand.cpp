// zqtool content info FILE [--preview]: the sample a file loads through the
// content cache, as its info line ("16 bit, 2 channel, 44100 Hz, 0.0 sec
// (1000 frames)"), or the reader's error and exit 1. A file that is no
// sample file prints "data, N bytes".
#include "zqtoolcommand.h"

#include "soundengine/framework/sample.h"
#include "soundengine/framework/zqcontent.h"
#include "soundengine/framework/zqlog.h"

#include <cstdio>
#include <string>

namespace
{

std::vector<std::string>& logged()
{
    static std::vector<std::string> lines;
    return lines;
}

int runContent(const std::vector<std::string>& arguments)
{
    if (arguments.size() < 2 || arguments[0] != "info") {
        std::fprintf(stderr, "usage: zqtool content info FILE [--preview]\n");
        return kZqToolUsage;
    }
    bool preview = false;
    for (size_t i = 2; i < arguments.size(); ++i)
        preview = preview || arguments[i] == "--preview";
    // The cache's messages (level 32) say why a file gave no sample.
    ZqLOGEnable(ZqLOGMask() | 32);
    ZqLOGDestination([](const char* text) { logged().emplace_back(text); });
    int status = 0;
    {
        ZqContent content;
        ZqContentItem* item = content.load(arguments[1].c_str(), false, preview);
        if (item && item->isSample()) {
            std::printf("%s\n", static_cast<Sample*>(item)->getInfoText().c_str());
        } else if (item) {
            std::printf("data, %lld bytes\n", static_cast<long long>(item->size()));
        } else {
            // The last message that is not the cache's own trace.
            std::string why = "cannot load the file";
            for (const std::string& line : logged()) {
                if (line.rfind("  ", 0) != 0)
                    why = line;
            }
            std::fprintf(stderr, "%s\n", why.c_str());
            status = 1;
        }
        if (item)
            item->release();
    }
    ZqLOGDestination(nullptr);
    return status;
}

const ZqToolCommand::Registration kRegistration({ "content", "info FILE [--preview]", &runContent });

} // namespace
