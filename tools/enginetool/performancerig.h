#pragma once
// Carries out a render script's performance actions on the mixer's blocks:
// the main channel's recorder (files inside the --out folder), the cue
// metronome (in sync group 0), the deck channels' DJ effects and the zone
// player. Main thread; the render thread only runs the blocks.

#include "mixerblockscript.h"

#include "playback/dsp/dsp.h"

#include <QJsonObject>
#include <QString>

#include <array>
#include <memory>
#include <mutex>
#include <vector>

class ChannelDJFx;
class ChannelMetronome;
class ChannelRecorder;
class Mixer;
class ZonePlayer;

namespace ulvo
{
class SyncUpdater;
}

namespace enginetool
{

class PerformanceRig
{
public:
    PerformanceRig(Mixer* mixer, ulvo::SyncUpdater* sync, const QString& outFolder, std::array<double, 4> deckTempos);
    ~PerformanceRig();
    PerformanceRig(const PerformanceRig&) = delete;
    PerformanceRig& operator=(const PerformanceRig&) = delete;

    // False (with `error` set) when the mixer lacks the block or refused the action.
    bool apply(const PerformanceAction& action, QString& error);
    // Between blocks: an offline render outruns any drive, so it waits while
    // the recorder's ring is more than half full (a device would be paced by
    // its clock). Not while a throttled writer is meant to fall behind.
    void pace();
    // Ends a recording still running, so its files are complete.
    void finish();
    // "recordedSeconds", "errors" (the codes in order), "splits", "files".
    QJsonObject recorderJson() const;
    bool recorderUsed() const { return m_recorderUsed; }

private:
    Mixer* const m_mixer;
    ulvo::SyncUpdater* const m_sync;
    const QString m_out;
    const std::array<double, 4> m_tempos;
    ulvo::refptr<ChannelRecorder> m_recorder;
    ulvo::refptr<ChannelMetronome> m_metronome;
    ulvo::refptr<ZonePlayer> m_zone;
    bool m_recorderUsed = false;
    bool m_paced = true;
    bool m_metronomeSynced = false;
    bool m_zonePlaying = false;
    mutable std::mutex m_mutex; // the writer's signals
    std::vector<int> m_errors;
    QStringList m_splits;
    QStringList m_files;
};

} // namespace enginetool
