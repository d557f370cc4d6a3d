#pragma once
// Scores tempo, beat phase and key results against a fixture set's truth.

#include <QJsonObject>
#include <QString>

#include <optional>
#include <string>
#include <vector>

namespace scoring
{

// One file of the set, as fixtures.py describes it.
struct Truth {
    QString file;
    QString kind; // click, drums, noise, ramp, cadence, edge
    std::optional<double> bpm;
    std::vector<double> beats; // seconds
    QString key;
    bool electronic = false;
};

std::vector<Truth> loadTruth(const QString& folder, QString& error);

// What one analyser said about one file.
struct Answer {
    bool error = false;
    std::optional<double> bpm;
    std::vector<double> beats; // seconds; empty when it gives none
    bool detectsKeys = false;
    QString key; // the system's spelling; empty when none was found
};

// Tallies of one analyser over the set.
class Tally
{
public:
    void add(const Truth& truth, const Answer& answer);
    QJsonObject summary() const;
    // One line for the table.
    QString row(const QString& name) const;
    static QString header();

private:
    struct Ratio {
        int hits = 0;
        int total = 0;
        double percent() const { return total ? 100.0 * hits / total : 0.0; }
    };
    Ratio m_exact, m_within, m_acc1, m_acc2, m_acc1Electronic, m_phase, m_key, m_edges;
    int m_octaveErrors = 0;
    int m_octaveErrorsElectronic = 0;
};

// The median distance in seconds of the truth's beats to the nearest
// answered beat (infinite when either list is empty).
double medianBeatDistance(const std::vector<double>& truth, std::vector<double> answer);

// Grid beats of a constant tempo from a first beat, up to `seconds`.
std::vector<double> gridBeats(double bpm, double firstBeatSeconds, double seconds);

} // namespace scoring
