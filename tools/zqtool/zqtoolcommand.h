#pragma once
// The commands of zqtool. A command is one source file of this folder that
// registers itself with one static ZqToolCommand::Registration (the build
// takes every source file here); main dispatches on the first argument.

#include <string>
#include <vector>

struct ZqToolCommand {
    using Run = int (*)(const std::vector<std::string>& arguments);

    const char* name;
    const char* usage; // the arguments after the name
    Run run;

    // The registered commands, by name.
    static const std::vector<ZqToolCommand>& all();

    struct Registration {
        explicit Registration(const ZqToolCommand& command);
    };
};

// Exit codes: 0 done, 1 the answer is no (xml roundtrip), 2 bad usage or input.
constexpr int kZqToolUsage = 2;

// The value after `option`, or null when the option is not given.
const std::string* zqToolOption(const std::vector<std::string>& arguments, const char* option);
// A JSON string literal of `text`.
std::string zqToolJsonString(const std::string& text);
// A JSON number ("null" for what JSON cannot hold: NaN and infinities).
std::string zqToolJsonNumber(double value);
