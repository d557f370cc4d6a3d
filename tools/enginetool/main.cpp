// enginetool: the audio engine's parts from the command line.
//   enginetool mix --rate R --block B --seconds S --input K=FILE.wav...
//       [--mode internal|external] [--mono-main] [--cue K] [--bypass K@SECONDS]
//       [--plain] [--no-eq] --out DIR [--json]
// renders the mixer alone (channels K = 1 to 4 playing the files from their
// start) through the null device in offline mode and writes main.wav,
// cue.wav and, in external mode, ch<K>.wav (32-bit float at rate R) into
// DIR. --mono-main renders the main output to one mono channel (both sides
// of the pair the same array); --cue K presses channel K's cue (PFL) before
// the first block; --bypass K@SECONDS bypasses channel K's source at that
// time (a one-block fade); --plain bypasses every block but the sources and
// the side chains from the first block; --no-eq builds the channels without
// their equalisers (whose isolator is no exact copy even at unity). --json prints blocks, frames,
// outputs (file: peak, rms) and realtime (what the render thread did after
// its first block that an audio thread must not).
//   enginetool clock --rate R --block B --blocks N [--long-block SECONDS@BLOCK]
//       [--repeater DELAY,PERIOD] [--deck-tempo K=BPM[,analysed]]
//       [--group G --master K --member K...] [--stop-master-at BLOCK] [--json]
// runs the engine's time service and sync groups over N offline blocks (block
// BLOCK lasting SECONDS), with the idle cycle every ceil(0.035 R / B) blocks on
// the same thread, and prints engineTime, timerTakeovers, repeaterCalls (engine
// times), flashToggles (changes per flash property) and each group's beat
// and tempo. Standard output holds only
// the result; errors go to standard error. At most 60 seconds are rendered.
//   enginetool root --user-data DIR [--config NAME] [--json]
// constructs the engine root over the user data folder DIR (state files in
// DIR/State, constants in DIR/Constants.txt) and prints the engine's log
// lines and its /Engine and /Constants properties.
//   enginetool render --user-data DIR [--config NAME] --decks N --rate R
//       --block B --seconds S [--input K=FILE.wav...] [--script FILE]
//       [--scheme FILE] [--set PATH=TEXT...] [--get PATH...] [--save-drum-set DECK=NAME...]
//       [--no-dc-filter] [--no-stretch-spread] [--restart] --out DIR [--json]
// builds the whole engine headless over DIR (as root does) with N decks (1 to
// 4), renders S seconds (at most 60) through the null device in offline
// mode, channel K playing FILE from its start, with the idle cycle every
// ceil(0.035 R / B) blocks on the same thread, then prepares the exit (which
// saves the engine state). --scheme sets the colours of a scheme file (the
// skin's "Default.scheme": the hot cues' pad palette). --set gives properties their texts before the
// first block, --script runs its actions at their times (see
// renderscript.h), --get reads properties after the last idle pass,
// --save-drum-set then saves deck DECK's drum deck (configuration "ULVODJ")
// as the set NAME in the user's drum deck sets folder ("drumSets" in the JSON:
// the file per deck, null when refused, an existing file never replaced). Writes
// main.wav, cue.wav, zone.wav, ch<K>.wav (per deck: the channel outputs, which
// only the external mixer mode uses) and trace.json (per block: engine
// time at its start, test events applied per deck, cpuMs, the callback's
// thread CPU time, 0 for the first block, and stretchSteps, the decks'
// stretch steps in it) into DIR. --restart runs
// it twice in the same folder, the sets and the script in the first run
// only, and reports the second run. --json prints blocks, engineTime,
// idlePasses, eventsQueued, eventsDelivered (handed to the idle side),
// eventsLive (queued, not yet deleted), eventsDropped, properties (PATH ->
// text for every --get), gets (the script's: at, path, text), outputs (file:
// peak, rms), realtime (what the render thread did after its first block
// that an audio thread must not) and callback (after the first block: maxMs,
// the longest callback, and maxBlock, its block; maxCpuMs, the most CPU time a
// callback's thread spent in it; periodMs, the block's period at R; maxOfPeriod;
// overHalfPeriod, the callbacks whose CPU time passed half the period;
// meanCpuMs, p999CpuMs (the 99.9th percentile) and worstCpuMs of the callbacks'
// CPU times, worstCpuBlock the worst one's block, p999OfPeriod and
// worstOfPeriod the two over the period; waited,
// the callbacks whose thread gave up the processor of its own accord; paced, false:
// the null device renders offline, with no clock it could miss, so no xruns
// are counted). --deck K=FILE[,BPM[,OFFSET]] loads FILE
// into the track deck of channel K (streamed, stretched unless key lock is
// off) with a grid at BPM (120 by default) whose first downbeat lies OFFSET
// seconds into the file; the script's transport, sync, key lock, pitch and
// stem events drive it, and --json adds decks (K -> beat, playing, tempo,
// barPhase (the platter display's angle, in turns), syncJumps, speedFactorMin/Max, anyOtherSyncedDeckPlaying (as
// last told), faults, positionRecords: count, bytes, monotonic, jumps,
// chained, dropped of "/Private/Deck<K>/SamplePosition"; stretcher: restarts
// and primedRestarts of its stretcher, those that took a jump primed ahead,
// fallbackFrames, the frames it played unstretched while a restart was primed,
// and primings, the restarts the decks' shared primer primed on its thread).
// --no-dc-filter leaves the 10 Hz DC filter out of the track decks of --deck
// and --test-deck (on by default, as in the program), so a stereo file's
// frames leave each deck as decoded. --json adds stretchSteps: the stretch
// steps the --deck decks ran per block (blocksWith: the blocks that ran 0, 1,
// ... 8 or more; most; waited, the steps that waited for a block with room;
// forced, those that ran in a block without; spreading), which the engine
// spreads over the blocks unless --no-stretch-spread (then each step runs
// where its deck's output calls for it, as the counts' reference).
// --test-deck K=FILE[,BPM[,OFFSET]] decodes FILE (at rate R) into memory and
// plays it unstretched through the track deck of channel K, driven command
// by command (engine/deck/trackdeckdriver.h); its --json decks hold beat, playing,
// muteStops (fade-out ends seen), faults (refused positions), loop, cue
// and inRampDown. The script's gets hold registered, text, value (number,
// index or bool), editable and a list's entries, a waitfor's also ok. --configure KEY=TEXT gives the configuration
// switch /Configuration/KEY its text before the engine is built (Recorder,
// Metronome, ZoneOut, DJFx: True); --set-config KEY=VALUE is the same. The script's record, metronome, djfx and
// zone actions (performancescript.h) drive the mixer's blocks; recordings go
// into DIR, zone.wav holds the zone output, and --json adds recorder
// (recordedSeconds, errors: the writer's codes, splits, files).
// --peer-state FILE (peerstate.h) registers a networked host's mirrored deck
// state, which the script's "double-instant FROM TO peer" doubles from.
// --all-mixer switches on every mixer block: the crossfader, cue channel,
// channel volumes, meters, limiters, trim, equaliser, dual filter, DJ effect,
// effect banks, riser, metronome, recorder and zone output, so that their
// controls under "/Engine/Mixer" can be set and read (an effect chosen in
// "Fx/Bank1/Slot1/DSPType" is heard in the channels whose "FxSend1" is on;
// slot presets are saved into and loaded from "FxPresets" in the user data
// folder). A recording the recorder control
// ("/Engine/Mixer/Main/Recorder/Record") still runs at the end is stopped and
// saved as on quitting: under --save-answer PATH (inside DIR when relative),
// deleted with "cancel", kept where it was made without the option; --json
// then adds recording (file, message). --library DIR (with --set-config
// ZoneOut=true) plays DIR's audio files (its drum and clip sets are listed
// too, and skipped as unplayable), by name, as a library list on the
// zone output through the zone controller ("/Client/Librarian/ZoneOut",
// switched on and playing from the first block; a load in flight is waited
// for at each idle pass); --json then adds zone (tracks, row, track, playState).
// --autoplay-library DIR makes DIR's audio files, drum sets and clip sets,
// by name, the list auto play walks (none selected; the selection follows
// each load), so a deck's "Track/NextTrack" loads the next available audio
// track and plays it when the deck played; --json adds autoPlay (tracks,
// advanceRequests).
// --deck-library DIR loads the engine's decks ("LoadToDeck", "TrackName")
// from the computer's library in DIR (which must exist) through the
// program's library track data, so that grid and cue edits are stored in it
// as the program stores them; at the end the loaded tracks are stored as on
// quitting and --json adds deckLibrary: decks, per deck with a track its
// path and storedGrid (meanTempo, valid, anchored, anchors) as read back
// from the library's files. It excludes --grid.
//   enginetool block NAME --rate R [--param KEY=VALUE...] --in FILE --out FILE [--json]
// runs one channel block (volume: gain; fader: position; eq: type iso|normal,
// low, mid, high, lowfreq, highfreq; filter: cutoff, resonance, extreme;
// meter; limiter: thresh, knee, makeup, release (0..1 each), on 0|1;
// cuemix: blend, split 0|1, with the file as main mix and cue send) over
// the WAV at rate R in blocks of 512 and writes the result (32-bit float).
// It prints latency (frames), gainReduction (the last reported value, 0..1
// of 8 dB) and peak; --json adds frames, rms, the meter's levels and
// realtime (what the block did that an audio thread must not).
//   enginetool posfile --rate R --seconds S --out FILE
// writes the position-encoding track: 32-bit float stereo where frame k holds
// L = (k & 0xFFFF) / 65536 and R = (k >> 16) / 65536, exact in float.
//   enginetool stream FILE --random-reads N [--threads K] [--json]
// reads random positions of FILE through the streaming source from K deck
// stand-ins while its loaders run: mismatches against a direct decode (of
// positions streamed, or any non-silent read), notReady, worstReadUs and the
// realtime counts.
//   enginetool stretch FILE --rate R --seconds S [--speed X] [--keylock]
//       [--pitch SEMITONES] [--backward] [--jump-every SECONDS:FRAMES] --out WAV [--json]
// plays FILE through the streaming source and the stretch fader at rate R
// (stretched with --keylock, else unstretched), crossfading the jumps, and
// prints outputFrames, sourceFrames (play-head advance), fades, restarts and
// the realtime counts after a second of warm-up.
//   enginetool partinfo --list [--json] | partinfo TYPE [--json]
// lists the sound engine's part registry (name, creator, category), or makes
// a part of TYPE and prints its category, parameter counts and entries
// (exit 1 when the factory cannot make it).
//   enginetool part PARTS --rate R ... --seconds S [--in ...] --json
// renders a sound-engine patch of the listed parts (pre-order, the first the
// parent of the rest, TYPE*N for N of a type) on a render thread with timed
// events, and prints frames, rate, channels, peak, rms, nonFinite,
// silentBlocks, voicesMax, dataAccepted, gets, logs and realtime (see
// partcommand.cpp for the whole command line); --pair-out N=FILE.wav writes
// the stream's output pair N to a WAV of its own (its peaks under pairPeak).
#include "blockcommand.h"
#include "clockcommand.h"
#include "mixcommand.h"
#include "partcommand.h"
#include "partinfocommand.h"
#include "posfilecommand.h"
#include "rendercommand.h"
#include "rootcommand.h"
#include "streamcommand.h"
#include "stretchcommand.h"

#include "soundengine/framework/zqpartfactory.h"
#include "soundengine/framework/zqvoice.h"
#include "testsupport/realtimehooks.h"

#include <QCoreApplication>

#include <cstdio>

int main(int argc, char** argv)
{
    testsupport::installRealtimeHooks();
    QCoreApplication app(argc, argv);
    // Voice blocks big enough for every built-in part's voices, before any instance is made.
    (void)ZqVoiceManager::setMaxVoiceBytes(ZqVoiceManager::blockSizeFor(ZqPartFactory::builtIn()));
    const QStringList args = app.arguments().mid(1);
    if (!args.isEmpty() && args.first() == QLatin1String("mix"))
        return enginetool::runMix(args.mid(1));
    if (!args.isEmpty() && args.first() == QLatin1String("block"))
        return enginetool::runBlock(args.mid(1));
    if (!args.isEmpty() && args.first() == QLatin1String("clock"))
        return enginetool::runClock(args.mid(1));
    if (!args.isEmpty() && args.first() == QLatin1String("root"))
        return enginetool::runRoot(args.mid(1));
    if (!args.isEmpty() && args.first() == QLatin1String("render"))
        return enginetool::runRender(args.mid(1));
    if (!args.isEmpty() && args.first() == QLatin1String("posfile"))
        return enginetool::runPosfile(args.mid(1));
    if (!args.isEmpty() && args.first() == QLatin1String("stream"))
        return enginetool::runStream(args.mid(1));
    if (!args.isEmpty() && args.first() == QLatin1String("stretch"))
        return enginetool::runStretch(args.mid(1));
    if (!args.isEmpty() && args.first() == QLatin1String("part"))
        return enginetool::runPart(args.mid(1));
    if (!args.isEmpty() && args.first() == QLatin1String("partinfo"))
        return enginetool::runPartinfo(args.mid(1));
    std::fputs(
        "usage: enginetool mix --rate R --block B --seconds S --input K=FILE.wav... [--mode "
        "internal|external] [--mono-main] [--cue K] [--bypass K@SECONDS] [--plain] [--no-eq] --out DIR [--json]\n"
        "       enginetool clock --rate R --block B --blocks N [--long-block SECONDS@BLOCK] [--repeater "
        "DELAY,PERIOD] [--deck-tempo K=BPM[,analysed]] [--group G --master K --member K...] [--stop-master-at "
        "BLOCK] [--json]\n"
        "       enginetool root --user-data DIR [--config NAME] [--json]\n"
        "       enginetool render --user-data DIR [--config NAME] --decks N --rate R --block B --seconds S "
        "[--input K=FILE.wav...] [--deck K=FILE[,BPM[,OFFSET]]...] [--test-deck K=FILE.wav[,BPM[,OFFSET]]...] "
        "[--configure KEY=TEXT...] [--set-config KEY=VALUE...] [--library DIR] [--autoplay-library DIR] "
        "[--deck-library DIR] [--peer-state FILE] "
        "[--all-mixer] [--save-answer "
        "PATH|cancel] [--script "
        "FILE] [--scheme FILE] "
        "[--set PATH=TEXT...] [--get PATH...] [--save-drum-set DECK=NAME...] [--no-dc-filter] [--no-stretch-spread] "
        "[--restart] --out DIR "
        "[--json]\n"
        "       enginetool block volume|fader|eq|filter|meter|limiter|cuemix --rate R [--param KEY=VALUE...] "
        "--in FILE.wav --out FILE.wav [--json]\n"
        "       enginetool posfile --rate R --seconds S --out FILE.wav\n"
        "       enginetool stream FILE --random-reads N [--threads K] [--json]\n"
        "       enginetool stretch FILE --rate R --seconds S [--speed X] [--keylock] [--pitch SEMITONES] "
        "[--backward] [--jump-every SECONDS:FRAMES] --out WAV [--json]\n"
        "       enginetool partinfo --list [--json] | enginetool partinfo TYPE [--json]\n"
        "       enginetool part PARTS [--rate R] [--block B] [--tempo BPM] [--beat B] [--bpb N] [--transport on|off] "
        "--seconds S [--in FILE.wav|sine:HZ:DB|noise:DB|impulse[:SECONDS]|clicks:BPM|silence] [--param "
        "[P:]NAME=VALUE...] [--data [P:]ID=PAYLOAD...] [--events FILE] [--get [P:]ID...] [--path-var NAME=DIR...] "
        "[--content DIR...] [--out FILE.wav] [--pair-out N=FILE.wav...] --json\n",
        stderr);
    return 2;
}
