// zqtool param TYPE (--value V | --from-text TEXT): one parameter type's
// conversions, as {"value":…,"text":…,"plain":…} (plain: the value in the
// type's unit: hertz, seconds, note number, decibels, the step).
#include "zqtoolcommand.h"

#include "soundengine/framework/qkparametertype.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <memory>

namespace
{

struct SampleType {
    const char* name;
    std::unique_ptr<qkParameterType> (*make)();
};

template <typename Type, typename... Arguments> std::unique_ptr<qkParameterType> make(Arguments... arguments)
{
    return std::make_unique<Type>(arguments...);
}

// One sample of each type, with the ranges the engine's parts use.
const SampleType kTypes[] = {
    { "float", [] { return make<qkParameterTypeFloat>(0.0f, 100.0f, "%.1f", ""); } },
    { "percent", [] { return make<qkParameterTypePercent>("%.0f"); } },
    { "bipercent", [] { return make<qkParameterTypeBiPercent>("%+.0f"); } },
    { "cutboost", [] { return make<qkParameterTypeCutBoost>(24.0f, "dB", "%+.1f"); } },
    { "pot", [] { return make<qkParameterTypePot>(2, 0, 10, "", "%.0f"); } },
    { "squared", [] { return make<qkParameterTypeSquared>(0.0f, 1000.0f, "%.0f", "ms"); } },
    { "bisquared", [] { return make<qkParameterTypeBiSquared>(100.0f, "%", "%+.0f"); } },
    { "power", [] { return make<qkParameterTypePower>(10.0f, 3.0f, "s", "%.2f"); } },
    { "exp", [] { return make<qkParameterTypeExp>(20.0f, 20000.0f, "", "Hz"); } },
    { "sec", [] { return make<qkParameterTypeSec>(0.0f, 10.0f); } },
    { "db", [] { return make<qkParameterTypedB>(12.0f, "%+.1f", "-Inf", -100.0f, "dB"); } },
    { "pan", [] { return make<qkParameterTypePan>(50, "LCR"); } },
    { "int", [] { return make<qkParameterTypeInt>(-12, 12, "st"); } },
    { "off123", [] { return make<qkParameterTypeOff123>(16, "Off"); } },
    { "onoff", [] { return make<qkParameterTypeOnOff>(); } },
    { "note", [] { return make<qkParameterTypeNote>(0, 127); } },
    { "string", [] { return make<qkParameterTypeString>("Sine|Cosine|Fret|Triangle|Saw|Square", -1); } },
};

int run(const std::vector<std::string>& arguments)
{
    if (arguments.empty())
        return kZqToolUsage;
    const SampleType* sample = nullptr;
    for (const SampleType& candidate : kTypes) {
        if (arguments[0] == candidate.name)
            sample = &candidate;
    }
    if (!sample) {
        std::fprintf(stderr, "zqtool param: no type \"%s\"; the types:", arguments[0].c_str());
        for (const SampleType& candidate : kTypes)
            std::fprintf(stderr, " %s", candidate.name);
        std::fprintf(stderr, "\n");
        return kZqToolUsage;
    }
    const std::unique_ptr<qkParameterType> type = sample->make();
    float value = 0.0f;
    if (const std::string* text = zqToolOption(arguments, "--from-text")) {
        value = type->string2value(text->c_str(), 0.0f);
    } else if (const std::string* given = zqToolOption(arguments, "--value")) {
        char* end = nullptr;
        value = std::strtof(given->c_str(), &end);
        if (end == given->c_str() || *end) {
            std::fprintf(stderr, "zqtool param: \"%s\" is no number\n", given->c_str());
            return kZqToolUsage;
        }
        // What is no finite value takes the default (0); the rest is pinned to 0..1.
        value = std::isfinite(value) ? std::fmin(1.0f, std::fmax(0.0f, value)) : 0.0f;
    } else {
        std::fprintf(stderr, "zqtool param: give --value V or --from-text TEXT\n");
        return kZqToolUsage;
    }
    char text[kParameterTextSize];
    type->value2string(text, value);
    char units[kParameterTextSize];
    type->units2string(units, value);
    std::string shown = text;
    if (*units)
        shown += std::string(" ") + units;
    std::printf("{\"value\":%s,\"text\":%s,\"plain\":%s}\n", zqToolJsonNumber(value).c_str(),
        zqToolJsonString(shown).c_str(), zqToolJsonNumber(type->value2float(value)).c_str());
    return 0;
}

const ZqToolCommand::Registration kRegistration({ "param", "TYPE (--value V | --from-text TEXT)", &run });

} // namespace
