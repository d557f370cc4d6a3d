// zqtool patch new --parts TYPE,... --out FILE: a patch of those parts (in
// order, at the top level) written as patch XML. zqtool patch roundtrip
// FILE: read, write, read, write; exit 0 when the two writes are identical,
// 1 when they differ. The engine's log lines (an unknown part type's
// "  failed to create ...") go to standard error; the answer is one JSON line.
#include "zqtoolcommand.h"

#include "soundengine/framework/zqlog.h"
#include "soundengine/framework/zqpartfactory.h"
#include "soundengine/framework/zqpatch.h"

#include <cstdio>
#include <memory>
#include <sstream>
#include <string>

namespace
{

void toStandardError(const char* text)
{
    std::fprintf(stderr, "%s\n", text);
}

std::unique_ptr<ZqPatch> patchOf(const std::string& text)
{
    std::unique_ptr<ZqPatch> patch
        = ZqPatch::fromText(text.c_str(), static_cast<long>(text.size()), ZqPartFactory::builtIn());
    ZqLOGFlush();
    return patch;
}

std::string stateOf(ZqPatch& patch)
{
    long length = 0;
    const char* text = patch.getState(length);
    return text ? std::string(text, static_cast<size_t>(length)) : std::string();
}

bool readFile(const std::string& path, std::string& text)
{
    FILE* file = std::fopen(path.c_str(), "rb");
    if (!file) {
        std::fprintf(stderr, "zqtool patch: cannot open %s\n", path.c_str());
        return false;
    }
    char buffer[65536];
    size_t got = 0;
    while ((got = std::fread(buffer, 1, sizeof buffer, file)) > 0) {
        text.append(buffer, got);
        if (text.size() > static_cast<size_t>(ZqPatch::kMaxTextSize)) {
            std::fprintf(stderr, "zqtool patch: %s is larger than %ld bytes\n", path.c_str(), ZqPatch::kMaxTextSize);
            std::fclose(file);
            return false;
        }
    }
    std::fclose(file);
    return true;
}

std::string escapedAttribute(const std::string& value)
{
    std::string out;
    for (const char c : value) {
        switch (c) {
        case '&':
            out += "&amp;";
            break;
        case '<':
            out += "&lt;";
            break;
        case '\'':
            out += "&apos;";
            break;
        case '"':
            out += "&quot;";
            break;
        default:
            out += c;
        }
    }
    return out;
}

int makeNew(const std::vector<std::string>& arguments)
{
    const std::string* parts = zqToolOption(arguments, "--parts");
    const std::string* out = zqToolOption(arguments, "--out");
    if (!parts || !out || parts->empty()) {
        std::fprintf(stderr, "zqtool patch new: --parts TYPE,... --out FILE\n");
        return kZqToolUsage;
    }
    std::string text = "<ZqPatch>";
    std::stringstream list(*parts);
    std::string type;
    while (std::getline(list, type, ','))
        text += "<ZqPart Type='" + escapedAttribute(type) + "'/>";
    text += "</ZqPatch>";
    const std::unique_ptr<ZqPatch> patch = patchOf(text);
    if (!patch)
        return kZqToolUsage;
    const std::string state = stateOf(*patch);
    FILE* file = std::fopen(out->c_str(), "wb");
    if (!file || std::fwrite(state.data(), 1, state.size(), file) != state.size() || std::fclose(file) != 0) {
        std::fprintf(stderr, "zqtool patch new: cannot write %s\n", out->c_str());
        return kZqToolUsage;
    }
    std::printf("{\"parts\":%d,\"bytes\":%zu}\n", patch->numParts(), state.size());
    return 0;
}

int roundTrip(const std::string& path)
{
    std::string text;
    if (!readFile(path, text))
        return kZqToolUsage;
    const std::unique_ptr<ZqPatch> patch = patchOf(text);
    if (!patch) {
        std::fprintf(stderr, "zqtool patch: %s holds no patch the engine reads\n", path.c_str());
        return kZqToolUsage;
    }
    const std::string first = stateOf(*patch);
    const std::unique_ptr<ZqPatch> again = patchOf(first);
    const std::string second = again ? stateOf(*again) : std::string();
    const bool identical = !first.empty() && first == second;
    std::printf("{\"identical\":%s,\"bytes\":%zu,\"parts\":%d}\n", identical ? "true" : "false", first.size(),
        patch->numParts());
    return identical ? 0 : 1;
}

int run(const std::vector<std::string>& arguments)
{
    ZqLOGDestination(&toStandardError);
    if (!arguments.empty() && arguments[0] == "new")
        return makeNew(arguments);
    if (arguments.size() == 2 && arguments[0] == "roundtrip")
        return roundTrip(arguments[1]);
    std::fprintf(stderr, "zqtool patch: new --parts TYPE,... --out FILE | roundtrip FILE\n");
    return kZqToolUsage;
}

const ZqToolCommand::Registration kRegistration({ "patch", "new --parts TYPE,... --out FILE | roundtrip FILE", &run });

} // namespace
