#pragma once
// The script of enginetool render: one action a line, run at the first block
// that starts at or after its time (in the file's order for equal times):
//   at SECONDS set PATH TEXT        gives the property PATH the value TEXT
//                                   (the rest of the line; "\ " is a space too)
//   at SECONDS setn PATH X          gives it the normalised value X (0 to 1)
//   at SECONDS press PATH           switches the button PATH (an action, hold
//   at SECONDS release PATH         or trigger property) on or off by its
//                                   state, whatever its texts, as a controller does
//                                   (with --autoplay-library a deck's "Track/NextTrack" or
//                                   "Track/PreviousTrack" loads the next or previous track of that list)
//   at SECONDS waitfor PATH TEXT TIMEOUT   holds the later actions, rendering
//                                   on in real time, until PATH reads TEXT (a
//                                   space in it written "\ ") or TIMEOUT wall
//                                   seconds (at most 60) pass; actions it held
//                                   past their time then run after the next
//                                   idle pass, keeping their spacing: the
//                                   script runs late from there by as much
//   at SECONDS wait SECONDS         holds the later actions, rendering on in
//                                   real time, for that many wall seconds (at
//                                   most 60): what a user's taps take
//   at SECONDS on THREAD ACTION     runs set, setn, get, press or release from the tool's
//                                   thread THREAD (a name of 1 to 15 letters,
//                                   digits, "-" or "_", such as midi), done
//                                   before the next block
//   at SECONDS event DECK NAME ARG  queues a test event on deck DECK (from 1)
//   at SECONDS event DECK play [force]   transport of a deck (from 1):
//   at SECONDS event DECK stop           play (forced: without waiting for the
//   at SECONDS event DECK stopimmediately  buffer), stop (with run-out),
//   at SECONDS event DECK tempo BPM      stop immediately, the tempo, the
//   at SECONDS event DECK direction forward|backward   direction, a nudge
//   at SECONDS event DECK nudge FACTOR   factor and a beat to stand at (a
//   at SECONDS event DECK beat BEAT      beat that is not finite is refused by the deck)
//   at SECONDS event DECK loop START END   loops and jumps of a deck: a
//   at SECONDS event DECK loopexit         loop in beats (entered when the deck
//   at SECONDS event DECK jumpto BEAT      reaches it), leaving it, a jump to a
//   at SECONDS event DECK jumpby BEATS     beat, by beats (once buffered), to a
//   at SECONDS event DECK jumpquantized BEAT   beat at the next grid point, and
//   at SECONDS event DECK quantize BEATS   the grid in beats (0: off)
//   at SECONDS event DECK roll DIVIDER     a loop roll of 4 / DIVIDER beats (a
//   at SECONDS event DECK rollend          whole number; 0 ends it too), its end,
//   at SECONDS event DECK seek forward|backward|end   a search held or released
//   at SECONDS event DECK grid BPM OFFSET [BITS]   a new grid for the track
//                                        (downbeat OFFSET seconds in, option bits, 2 unless given)
//   at SECONDS event DECK cueset         the cue at the quantised play position
//   at SECONDS event DECK cuedown|cueup  the cue button pressed, released
//   at SECONDS event DECK doublefrom DECK   takes the other deck's position and play state
//   at SECONDS beat DECK               records the deck's beat in gets (path "beat<DECK>")
//   at SECONDS downbeat DECK           records the deck's beat grid in gets (path "downbeat<DECK>"):
//                                      its first downbeat in seconds, mean tempo and anchoring
//   at SECONDS serialize DECK          records the deck's transport state text (path "serialize<DECK>")
//   at SECONDS deserialize DECK TEXT   restores the deck's transport state (recorded with ok)
//   at SECONDS double FROM TO          copies a deck's transport state onto another (recorded with ok)
//   at SECONDS double-instant FROM TO [peer]   instant doubling of the engine's deck FROM onto
//                                      deck TO (with "peer": deck FROM of --peer-state's host),
//                                      recorded with ok (path "double-instant<TO>"); the deck
//                                      then loads, and is positioned and started 200 ms (a
//                                      remote track 1000 ms) of wall time later
//   at SECONDS keysync DECK            matches DECK's key to the first other deck that plays an
//                                      analysed track; records the tune it gets (path "tune<DECK>",
//                                      value in semitones, source the deck matched) once applied
//   at SECONDS event DECK loopin|loopout [smart]   loop in and out at the play position
//   at SECONDS event DECK autoloop INDEX [fromstart]   an auto loop of 2^INDEX / 32 beats
//   at SECONDS event DECK halve|doubleloop|reloop   the loop halved, doubled, re-entered
//   at SECONDS event DECK shift BEATS    the loop moved by its length (the sign of BEATS)
//   at SECONDS event DECK hotcue N BEAT  hot cue N (1 to 8) stored at BEAT
//   at SECONDS event DECK hotcuedown|hotcueup N   its pad pressed, released
//   (a --test-deck deck takes all of these; a --deck track deck play, stop,
//   stopimmediately, tempo, direction, nudge, jump, jumpto, jumpby,
//   jumpbybeats, jumpquantized, quantize, loop, loopexit and slip, and refuses
//   the others)
//   the performance events of a --test-deck deck (performancescript.h)
//   the sync, key and stem events of a --deck deck (trackdeckscript.h)
//   at SECONDS stall SECONDS        no idle pass for that long, then one
//   at SECONDS delta PATH VALUE [STAMP_S]   a step of the delta action PATH
//                                   (a jog or mouse move), stamped STAMP_S
//                                   seconds, or on the render's clock
//   at SECONDS platter PATH DIFF STAMP_MS MOTORDIFF_MS   one message of a
//                                   motorised platter (degrees, host ms, ms)
//   at SECONDS position DECK        records the deck's sample position as text
//                                   in gets (path "position<DECK>")
//   (on THREAD runs delta and platter too)
//   at SECONDS get PATH             records what the property holds (its text,
//                                   value, editable flag and a list's entries)
//   at SECONDS record|metronome|djfx|zone ...   the mixer's blocks (mixerblockscript.h)
// Empty lines and lines starting with "#" are skipped. The script is read
// within bounds (size, line length, number of actions, times) and refused
// whole, with the line named, when a line does not fit.

#include "mixerblockscript.h"

#include <QByteArray>
#include <QString>

#include <optional>
#include <string>
#include <vector>

namespace enginetool
{

struct ScriptAction {
    enum class Kind { Set, Event, Stall, Get, Performance, SetNormalized, WaitFor, Transport, Press, Delta, Platter };
    Kind kind = Kind::Get;
    double at = 0.0;
    int line = 0;
    std::string path; // set, setn, get, waitfor (empty: wait), press, release
    QString text; // set, waitfor
    std::string thread; // on THREAD: the tool's thread that runs it (empty: the main thread)
    int deck = 0; // event, from 0
    QString event; // event name
    double value = 0.0; // event argument, stall length, setn value, waitfor timeout
    double second = 0.0; // loop: the end
    bool flag = false; // play: forced; direction: backward; seek: backward; press: on (release: off)
    bool release = false; // seek: end
    int bits = 2; // grid: the update's option bits
    int otherDeck = 0; // doublefrom: the deck taken from, from 0
    int hotCue = 0; // hotcue, hotcuedown, hotcueup: the number, 1 to 8
    bool fixed = false; // slicer: fixed mode (flag: on; release: a slice pad released)
    PerformanceAction performance; // record, metronome, djfx, zone
    double stamp = 0.0; // delta: the time stamp in seconds (hasStamp); platter: in ms
    bool hasStamp = false; // delta: a stamp given (else the render's clock)
    double motorDiff = 0.0; // platter: the time the message covers, ms
};

// The test events a script can queue and their argument.
struct ScriptEventKind {
    const char* name;
    const char* argument;
};
inline constexpr ScriptEventKind kScriptEvents[]
    = { { "jump", "BEAT" }, { "jumpbybeats", "BEATS" }, { "play", "[force]" }, { "stop", "" },
          { "stopimmediately", "" }, { "tempo", "BPM" }, { "direction", "forward|backward" }, { "nudge", "FACTOR" },
          { "beat", "BEAT" }, { "loop", "START END" }, { "loopexit", "" }, { "jumpto", "BEAT" }, { "jumpby", "BEATS" },
          { "jumpquantized", "BEAT" }, { "quantize", "BEATS" }, { "roll", "DIVIDER" }, { "rollend", "" },
          { "seek", "forward|backward|end" }, { "grid", "BPM OFFSET [BITS]" }, { "cueset", "" }, { "cuedown", "" },
          { "cueup", "" }, { "doublefrom", "DECK" }, { "loopin", "" }, { "loopout", "[smart]" },
          { "autoloop", "INDEX [fromstart]" }, { "halve", "" }, { "doubleloop", "" }, { "shift", "BEATS" },
          { "reloop", "" }, { "hotcue", "N BEAT" }, { "hotcuedown", "N" }, { "hotcueup", "N" } };
// Whether the event is a transport event of a --test-deck deck.
bool isDeckTransportEvent(const QString& name);

constexpr int kMaxScriptBytes = 1 << 20;
constexpr int kMaxScriptLine = 4096;
constexpr int kMaxScriptActions = 10000;
constexpr double kMaxWaitSeconds = 60.0;
constexpr int kMaxThreadName = 15;
constexpr int kMaxScriptThreads = 8;

// The actions ordered by time (stable); nullopt with `error` set when the
// text is refused. `decks` bounds the deck numbers, `maxSeconds` the times.
std::optional<std::vector<ScriptAction>> parseRenderScript(
    const QByteArray& text, int decks, double maxSeconds, QString* error);

} // namespace enginetool
