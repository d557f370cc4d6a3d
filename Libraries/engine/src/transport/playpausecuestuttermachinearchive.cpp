#include "engine/transport/playpausecuestuttermachinearchive.h"

#include <array>
#include <charconv>

namespace PlayPauseCueStutterMachine
{

namespace
{

constexpr std::string_view kSignatureLength = "22";
constexpr std::string_view kSignature = "serialization::archive";

// Token positions (0-based) of the values that vary, and what every other
// integer token must be.
constexpr int kStateToken = 8;
constexpr int kProcessingToken = 13;
constexpr int kIncludedToken = 14;
constexpr std::array<int, kArchiveTokenCount> kFixedValues = {
    22, // signature length (checked as text)
    0, // signature (checked as text)
    kArchiveFormatVersion,
    0, // class id of the machine type
    1, // tracked: saved through a pointer
    0, // class version
    0, // object id
    1, // current-state array length: one region
    -1, // current state
    0, // history record not tracked
    0, // history class version
    1, // history initial-state array length
    0, // initial state: Unloaded
    -1, // processing
    -1, // included in another machine
};

// A whole token as a non-negative decimal integer of at most four digits,
// written as the writer writes it (no sign, no leading zero).
std::optional<int> smallInteger(std::string_view token)
{
    if (token.empty() || token.size() > 4 || (token.size() > 1 && token[0] == '0'))
        return std::nullopt;
    for (const char c : token)
        if (c < '0' || c > '9')
            return std::nullopt;
    int value = 0;
    const auto [end, error] = std::from_chars(token.data(), token.data() + token.size(), value);
    if (error != std::errc() || end != token.data() + token.size())
        return std::nullopt;
    return value;
}

ArchiveReading refused(std::string why)
{
    return { std::nullopt, std::move(why) };
}

std::string quoted(std::string_view token)
{
    constexpr std::size_t kShown = 24;
    std::string shown(token.substr(0, kShown));
    for (char& c : shown)
        if (static_cast<unsigned char>(c) < 0x20 || static_cast<unsigned char>(c) > 0x7e)
            c = '?';
    return "\"" + shown + (token.size() > kShown ? "...\"" : "\"");
}

} // namespace

std::string writeArchive(StateId current, bool processing, bool included)
{
    std::string text = "22 serialization::archive 17 0 1 0 0 1 ";
    text += static_cast<char>('0' + static_cast<int>(current));
    text += " 0 0 1 0 ";
    text += processing ? '1' : '0';
    text += ' ';
    text += included ? '1' : '0';
    return text;
}

std::string writeArchive(const Machine& machine)
{
    return writeArchive(machine.currentState(), machine.isProcessing());
}

ArchiveReading readArchive(std::string_view text)
{
    if (text.size() > kMaxArchiveBytes)
        return refused("the text is longer than " + std::to_string(kMaxArchiveBytes) + " bytes");

    std::array<std::string_view, kArchiveTokenCount> tokens;
    int count = 0;
    std::size_t start = 0;
    while (start <= text.size()) {
        const std::size_t space = text.find(' ', start);
        const std::size_t end = space == std::string_view::npos ? text.size() : space;
        if (count == kArchiveTokenCount)
            return refused("more than " + std::to_string(kArchiveTokenCount) + " tokens");
        tokens[static_cast<std::size_t>(count++)] = text.substr(start, end - start);
        if (space == std::string_view::npos)
            break;
        start = space + 1;
    }
    if (tokens[0] != kSignatureLength || (count > 1 && tokens[1] != kSignature))
        return refused("not a transport archive");
    if (count < kArchiveTokenCount)
        return refused("expected " + std::to_string(kArchiveTokenCount) + " tokens, found " + std::to_string(count));

    std::array<int, kArchiveTokenCount> values {};
    for (int i = 2; i < kArchiveTokenCount; ++i) {
        const auto token = tokens[static_cast<std::size_t>(i)];
        const std::optional<int> value = smallInteger(token);
        if (!value)
            return refused("token " + std::to_string(i + 1) + " " + quoted(token) + " is not a number");
        values[static_cast<std::size_t>(i)] = *value;
    }
    if (values[2] != kArchiveFormatVersion)
        return refused("unsupported archive format version " + std::to_string(values[2]));
    for (int i = 3; i < kArchiveTokenCount; ++i) {
        const auto expected = kFixedValues[static_cast<std::size_t>(i)];
        if (expected >= 0 && values[static_cast<std::size_t>(i)] != expected)
            return refused("token " + std::to_string(i + 1) + " is "
                + std::to_string(values[static_cast<std::size_t>(i)]) + ", expected " + std::to_string(expected));
    }
    const int state = values[kStateToken];
    if (state >= kStateCount)
        return refused("state id " + std::to_string(state) + " is not 0 to 6");
    if (values[kProcessingToken] != 0)
        return refused("the machine was saved while processing an event");
    if (values[kIncludedToken] != 0)
        return refused("the machine was saved inside another machine");
    return { static_cast<StateId>(state), {} };
}

} // namespace PlayPauseCueStutterMachine
