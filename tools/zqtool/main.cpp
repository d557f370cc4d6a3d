// zqtool: the sound-engine library's classes one at a time.
//
//   zqtool param TYPE (--value V | --from-text TEXT)
//   zqtool stream --rate R --tempo T [--beats-per-bar N] [--beat B]
//   zqtool xml roundtrip FILE | xml dump FILE
//   zqtool patch new --parts TYPE,... --out FILE | patch roundtrip FILE
//   zqtool tuning FILE | zones FILE | wav write ... | smf dump|write ... (see their sources)
//   zqtool dsp coeffs|response|follower|inout|stretch ... (see dspcommand.h)
#include "zqtoolcommand.h"

#include "testsupport/realtimehooks.h"

#include <QCoreApplication>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>

namespace
{

std::vector<ZqToolCommand>& registry()
{
    static std::vector<ZqToolCommand> commands;
    return commands;
}

int usage()
{
    std::fprintf(stderr, "usage:\n");
    for (const ZqToolCommand& command : ZqToolCommand::all())
        std::fprintf(stderr, "  zqtool %s %s\n", command.name, command.usage);
    return kZqToolUsage;
}

} // namespace

const std::vector<ZqToolCommand>& ZqToolCommand::all()
{
    return registry();
}

ZqToolCommand::Registration::Registration(const ZqToolCommand& command)
{
    std::vector<ZqToolCommand>& commands = registry();
    commands.push_back(command);
    std::sort(commands.begin(), commands.end(),
        [](const ZqToolCommand& a, const ZqToolCommand& b) { return std::strcmp(a.name, b.name) < 0; });
}

const std::string* zqToolOption(const std::vector<std::string>& arguments, const char* option)
{
    for (size_t i = 0; i + 1 < arguments.size(); ++i) {
        if (arguments[i] == option)
            return &arguments[i + 1];
    }
    return nullptr;
}

std::string zqToolJsonString(const std::string& text)
{
    std::string json = "\"";
    for (const char c : text) {
        if (c == '"' || c == '\\') {
            json += '\\';
            json += c;
        } else if (static_cast<unsigned char>(c) < 0x20) {
            char escaped[8];
            std::snprintf(escaped, sizeof escaped, "\\u%04x", static_cast<unsigned>(static_cast<unsigned char>(c)));
            json += escaped;
        } else {
            json += c;
        }
    }
    return json + "\"";
}

std::string zqToolJsonNumber(double value)
{
    if (!std::isfinite(value))
        return "null";
    char number[32];
    std::snprintf(number, sizeof number, "%.6g", value);
    return number;
}

int main(int argc, char** argv)
{
    // The processing loops count allocations and flush denormals as the engine's audio thread does.
    testsupport::installRealtimeHooks();
    QCoreApplication app(argc, argv);
    if (argc < 2)
        return usage();
    const std::vector<std::string> arguments(argv + 2, argv + argc);
    for (const ZqToolCommand& command : ZqToolCommand::all()) {
        if (std::strcmp(command.name, argv[1]) == 0)
            return command.run(arguments);
    }
    std::fprintf(stderr, "zqtool: no command \"%s\"\n", argv[1]);
    return usage();
}
