#include "soundengine/framework/tuningtable.h"

#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

namespace
{

constexpr double kNoteZeroHz = 8.175799;

// The complete lines of `text` (up to its length or a zero byte), empty ones left out.
std::vector<std::string> linesOf(const char* text, long length)
{
    std::vector<std::string> lines;
    long start = 0;
    for (long i = 0; i < length && text[i]; ++i) {
        if (text[i] != '\n')
            continue;
        if (i > start)
            lines.emplace_back(text + start, static_cast<std::size_t>(i - start));
        start = i + 1;
    }
    return lines;
}

void setName(TuningTable& table, const char* text)
{
    std::strncpy(table.name, text, TuningTable::kNameBytes - 1);
    table.name[TuningTable::kNameBytes - 1] = '\0';
}

std::unique_ptr<char[]> asBytes(const TuningTable& table, long& length)
{
    auto bytes = std::make_unique<char[]>(sizeof(TuningTable));
    std::memcpy(bytes.get(), &table, sizeof(TuningTable));
    length = static_cast<long>(sizeof(TuningTable));
    return bytes;
}

double semitonesOfRatio(double a, double b)
{
    return 12.0 * std::log2(a / b);
}

} // namespace

std::unique_ptr<char[]> loadTuningScaleTUN(std::unique_ptr<char[]> text, long& length)
{
    TuningTable table;
    const std::vector<std::string> lines = text ? linesOf(text.get(), length) : std::vector<std::string>();
    text.reset();
    double baseOffset = 0.0;
    int highest = 0;
    bool named = false;
    bool renamed = false;
    bool shortCommentSeen = false;
    for (const std::string& line : lines) {
        if (line[0] == 'b' && line.compare(0, 8, "basefreq") == 0) {
            float frequency = 0.0f;
            if (std::sscanf(line.c_str(), "basefreq=%f", &frequency) == 1 && std::isfinite(frequency)
                && frequency > 0.0f)
                baseOffset = semitonesOfRatio(frequency, kNoteZeroHz);
            continue;
        }
        if (line[0] == ';') {
            if (line.size() < 4) {
                shortCommentSeen = true;
            } else if (!named || (shortCommentSeen && !renamed)) {
                if (named)
                    renamed = true;
                named = true;
                // The line cut after its 127th character, the ';' included.
                setName(table, line.substr(1, 126).c_str());
            }
            continue;
        }
        int note = 0;
        float cents = 0.0f;
        if (std::sscanf(line.c_str(), "note %d=%f", &note, &cents) != 2 || !std::isfinite(cents))
            continue;
        const double deviation = cents * 0.01 - note;
        if (note < 0 || note >= TuningTable::kEntries || !(deviation > -100.0 && deviation < 100.0))
            continue;
        table.entries[note] = static_cast<float>(deviation + baseOffset);
        if (note > highest)
            highest = note;
    }
    // The table repeats with the period of the highest note given.
    if (highest > 0 && highest <= 126) {
        for (int n = highest; n < TuningTable::kEntries; ++n)
            table.entries[n] = table.entries[n - highest];
    }
    table.count = highest;
    return asBytes(table, length);
}

std::unique_ptr<char[]> loadTuningScaleSCL(std::unique_ptr<char[]> text, long& length)
{
    TuningTable table;
    // The text after the last line feed does not count, but an empty
    // description line does: lines are taken whole here, empty ones included.
    std::vector<std::string> lines;
    if (text) {
        long start = 0;
        for (long i = 0; i < length && text[i]; ++i) {
            if (text[i] == '\n') {
                lines.emplace_back(text.get() + start, static_cast<std::size_t>(i - start));
                start = i + 1;
            }
        }
    }
    text.reset();
    enum class Stage { Description, Count, Degrees } stage = Stage::Description;
    int count = 0;
    int degree = 0;
    for (std::string& line : lines) {
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        if (!line.empty() && line[0] == '!')
            continue;
        if (stage == Stage::Description) {
            setName(table, line.c_str());
            stage = Stage::Count;
            continue;
        }
        if (line.empty())
            continue;
        if (stage == Stage::Count) {
            if (std::sscanf(line.c_str(), "%d", &count) == 1 && count != 0)
                stage = Stage::Degrees;
            continue;
        }
        ++degree;
        double a = 0.0;
        double b = 0.0;
        double semitones = NAN;
        if (std::sscanf(line.c_str(), "%lf/%lf", &a, &b) == 2) {
            if (a > 0.0 && b > 0.0)
                semitones = semitonesOfRatio(a, b);
        } else if (std::sscanf(line.c_str(), "%lf", &a) == 1) {
            const std::size_t first = line.find_first_not_of(" \t");
            const std::size_t end = line.find_first_of(" \t", first);
            const bool cents = line.substr(first, end - first).find('.') != std::string::npos;
            if (cents)
                semitones = a * 0.01;
            else if (a > 0.0)
                semitones = semitonesOfRatio(a, 1.0);
        }
        if (degree < TuningTable::kEntries && std::isfinite(semitones) && std::fabs(semitones) < 1e6)
            table.entries[degree] = static_cast<float>(semitones - degree);
        if (degree == count)
            break;
    }
    table.count = count;
    return asBytes(table, length);
}
