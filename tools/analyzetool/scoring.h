#pragma once
// Scores tempo, beat phase and key results against a fixture set's truth.

#include <QJsonObject>
#include <QString>
#include <QStringList>

#include <map>
#include <optional>
#include <string>
#include <vector>

namespace scoring
{

// One file of the set, as fixtures.py or realistic.py describes it.
struct Truth {
    QString file;
    QString name; // the recording: its copies in other formats share it
    QString kind; // click, drums, noise, ramp, cadence, edge; music, nobeat
    QString genre;
    QString format;
    std::optional<double> bpm;
    std::vector<double> beats; // seconds
    std::vector<double> downbeats; // seconds, the first beat of every bar
    int meter = 4; // beats a bar
    QString key;
    bool electronic = false;
    bool ramp = false; // the tempo changes: no exact tempo or phase
    bool noTempo = false; // nothing with a beat: the answer should be none
    bool noKey = false; // nothing tonal: the answer should be no key
    // Real music without a known tempo: its truth is the peers' consensus
    // (consensusTempo), taken from the recording's loudest copy.
    bool consensus = false;
    int quieterBy = 0; // dB below the recording it is a copy of
};

std::vector<Truth> loadTruth(const QString& folder, QString& error);

// What one analyser said about one file.
struct Answer {
    bool error = false;
    bool noTempo = false; // the analyser said it found no tempo
    std::optional<double> bpm;
    std::vector<double> beats; // seconds; empty when it gives none
    std::optional<double> downbeat; // seconds: a first beat of a bar of four, when it tells one
    bool detectsKeys = false;
    QString key; // the system's spelling; empty when none was found
};

// The MIREX weight of a key answer: 1 the same key, 0.5 a fifth above in the
// same mode, 0.3 the relative key, 0.2 the parallel key, else 0.
double mirexKeyScore(const QString& truth, const QString& answer);
// Whether the answer is the truth's subdominant in the same mode.
bool isSubdominant(const QString& truth, const QString& answer);

// Tallies of one analyser over the set.
class Tally
{
public:
    void add(const Truth& truth, const Answer& answer);
    QJsonObject summary() const;
    // One line for the table.
    QString row(const QString& name) const;
    static QString header();
    // A shorter line for the tables per genre and per format.
    QString shortRow(const QString& name) const;
    static QString shortHeader();

private:
    struct Ratio {
        int hits = 0;
        int total = 0;
        double percent() const { return total ? 100.0 * hits / total : 0.0; }
    };
    Ratio m_exact, m_within, m_near, m_acc1, m_acc2, m_acc1Electronic, m_phase, m_phaseRight, m_key, m_edges;
    // Bars of four at the right tempo whose downbeats lie within 70 ms.
    Ratio m_downbeat;
    Ratio m_noTempo, m_noKey, m_inventedTempo;
    double m_mirex = 0.0;
    int m_subdominant = 0;
    int m_octaveErrors = 0;
    int m_octaveErrorsElectronic = 0;
};

// How often the copies of one recording (other formats, other rates) agree:
// tempi within 0.05 BPM of each other (or none in all) and the same key.
class CopyAgreement
{
public:
    void add(const Truth& truth, const Answer& answer);
    // Recordings with more than one copy, and those whose copies agree.
    int recordings() const;
    int agreeing() const;
    // The recordings whose copies disagree, with what each copy said.
    QStringList disagreements() const;

private:
    struct Copy {
        QString format;
        Answer answer;
    };
    std::map<QString, std::vector<Copy>> m_copies;
};

// The peers' consensus on one tempo: two of the readings within 4 % of each
// other (the closer pair where more agree), their mean; none otherwise.
std::optional<double> consensusTempo(const std::vector<std::optional<double>>& readings);

// How a reading relates to a tempo: "1", "2", "1/2", "3/2", "2/3", "4/3",
// "3/4", "3", "1/3" (within 4 %), "none" without one, else "other".
QString ratioOf(std::optional<double> reading, double tempo);

// Real music judged against the peers' consensus: how often ours agrees
// with it, and how often each peer agrees with the other two where those
// two agree, beside ours on the same tracks.
class ConsensusTally
{
public:
    // `readings` holds every analyser's tempo for the file ("ours" among
    // them; none where it found none); `tempo` the recording's consensus
    // (none: the peers do not agree, and ours is not judged).
    void add(const std::optional<double>& tempo, const std::map<QString, std::optional<double>>& readings);
    QStringList rows(const QStringList& peers) const;
    QJsonObject summary(const QStringList& peers) const;
    bool empty() const { return m_tracks == 0 && m_withoutConsensus == 0; }

private:
    struct PeerCheck {
        int tracks = 0; // where the other two peers agree
        int peer = 0; // this peer agrees with them
        int ours = 0; // ours agrees with them on the same tracks
    };
    int m_tracks = 0; // with a consensus
    int m_withoutConsensus = 0;
    int m_ours = 0;
    std::map<QString, int> m_ratios; // ours against the consensus
    std::map<QString, PeerCheck> m_peers;
};

// The median distance in seconds of the truth's beats to the nearest
// answered beat (infinite when either list is empty).
double medianBeatDistance(const std::vector<double>& truth, std::vector<double> answer);

// Whether the bars of four from `downbeat` at `bpm` start within 70 ms of
// the truth's downbeats (their median distance).
bool downbeatRight(const std::vector<double>& truthDownbeats, double bpm, double downbeat, double seconds);

// Grid beats of a constant tempo from a first beat, up to `seconds`.
std::vector<double> gridBeats(double bpm, double firstBeatSeconds, double seconds);

} // namespace scoring
