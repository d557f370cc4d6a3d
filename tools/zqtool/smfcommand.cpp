// zqtool smf dump FILE: a standard MIDI file as JSON: its header values and
// every event of every track with its ticks, status, data bytes and (meta,
// system exclusive) payload bytes in hex.
// zqtool smf write --out FILE --tempo BPM --notes N:START:LEN,...: a
// one-track file at 480 ticks per quarter with the tempo, a 4/4 time
// signature and the notes (START and LEN in quarter notes) on channel 1.
#include "zqtoolcommand.h"

#include "soundengine/framework/smf.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <sstream>
#include <string>
#include <vector>

namespace
{

std::string hex(const std::uint8_t* bytes, int length)
{
    std::string text;
    char two[4];
    for (int i = 0; i < length; ++i) {
        std::snprintf(two, sizeof two, "%s%02X", i ? " " : "", bytes[i]);
        text += two;
    }
    return text;
}

int dump(const std::string& path)
{
    const ReadSMF smf(path);
    if (smf.ticksPerQuarter() == 0) {
        std::fprintf(stderr, "zqtool smf: %s is no standard MIDI file\n", path.c_str());
        return 1;
    }
    std::string json = "{\"format\":" + std::to_string(smf.format()) + ",\"tracks\":" + std::to_string(smf.numTracks())
        + ",\"ticksPerQuarter\":" + std::to_string(smf.ticksPerQuarter())
        + ",\"tempo\":" + zqToolJsonNumber(smf.tempo()) + ",\"barLength\":" + zqToolJsonNumber(smf.barLength())
        + ",\"title\":" + zqToolJsonString(smf.title()) + ",\"events\":[";
    bool first = true;
    for (int t = 0; t < smf.numTracks(); ++t) {
        for (const ReadSMF::Event& e : smf.events(t)) {
            json += first ? "" : ",";
            first = false;
            json += "{\"track\":" + std::to_string(t) + ",\"ticks\":" + std::to_string(e.ticks)
                + ",\"status\":" + std::to_string(e.status) + ",\"data\":[" + std::to_string(e.data[0]) + ","
                + std::to_string(e.data[1]) + "," + std::to_string(e.data[2]) + "]";
            if (e.payload)
                json += ",\"bytes\":" + zqToolJsonString(hex(e.payload, std::min(e.length, 4096)));
            json += "}";
        }
    }
    std::printf("%s]}\n", json.c_str());
    return 0;
}

struct Note {
    int key;
    double start;
    double length;
};

bool parseNotes(const std::string& text, std::vector<Note>& notes)
{
    std::stringstream list(text);
    std::string item;
    while (std::getline(list, item, ',')) {
        Note note {};
        char tail = 0;
        if (std::sscanf(item.c_str(), "%d:%lf:%lf%c", &note.key, &note.start, &note.length, &tail) != 3 || note.key < 0
            || note.key > 127 || !(note.start >= 0.0 && note.start < 1e6) || !(note.length > 0.0 && note.length < 1e6))
            return false;
        notes.push_back(note);
    }
    return true;
}

int write(const std::vector<std::string>& arguments)
{
    const std::string* out = zqToolOption(arguments, "--out");
    const std::string* tempoText = zqToolOption(arguments, "--tempo");
    const std::string* notesText = zqToolOption(arguments, "--notes");
    const double bpm = tempoText ? std::strtod(tempoText->c_str(), nullptr) : 0.0;
    std::vector<Note> notes;
    if (!out || !(bpm >= 4.0 && bpm <= 999.0) || (notesText && !parseNotes(*notesText, notes))) {
        std::fprintf(stderr, "usage: zqtool smf write --out FILE --tempo BPM [--notes N:START:LEN,...]\n");
        return kZqToolUsage;
    }
    // Note-ons and note-offs in time order; an off before an on at the same time.
    struct Edge {
        double time;
        bool on;
        int key;
    };
    std::vector<Edge> edges;
    for (const Note& n : notes) {
        edges.push_back({ n.start, true, n.key });
        edges.push_back({ n.start + n.length, false, n.key });
    }
    std::stable_sort(edges.begin(), edges.end(),
        [](const Edge& a, const Edge& b) { return a.time < b.time || (a.time == b.time && !a.on && b.on); });
    WriteSMF smf(static_cast<int>(std::min<size_t>(256 + edges.size() * 8, 16u << 20)));
    smf.init("zqtool", nullptr, 480);
    smf.tempo(bpm, 4, 4);
    for (const Edge& e : edges) {
        smf.addTime(e.time - smf.elapsedBeats());
        smf.event(e.on ? 0x90 : 0x80, e.key, e.on ? 100 : 64);
    }
    const long written = smf.save(*out);
    if (written <= 0) {
        std::fprintf(stderr, "zqtool smf: cannot write %s\n", out->c_str());
        return 1;
    }
    std::printf("{\"bytes\":%ld}\n", written);
    return 0;
}

int runSmf(const std::vector<std::string>& arguments)
{
    if (arguments.size() == 2 && arguments[0] == "dump")
        return dump(arguments[1]);
    if (!arguments.empty() && arguments[0] == "write")
        return write(arguments);
    std::fprintf(stderr, "usage: zqtool smf dump FILE | smf write --out FILE --tempo BPM [--notes N:START:LEN,...]\n");
    return kZqToolUsage;
}

const ZqToolCommand::Registration kRegistration(
    { "smf", "dump FILE | write --out FILE --tempo BPM [--notes N:START:LEN,...]", &runSmf });

} // namespace
