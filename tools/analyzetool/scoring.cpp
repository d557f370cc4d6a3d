#include "scoring.h"

#include "ulvo/key.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>

#include <algorithm>
#include <cmath>

namespace scoring
{

namespace
{

constexpr double kAcc1Tolerance = 0.04;
constexpr double kWithin = 0.05; // BPM
constexpr double kExact = 0.005; // BPM
constexpr double kPhaseSeconds = 0.020;

bool close(double value, double target, double relative)
{
    return std::abs(value - target) <= relative * target;
}

} // namespace

// The median distance of the truth's beats to the nearest answered beat.
double medianBeatDistance(const std::vector<double>& truth, std::vector<double> answer)
{
    if (truth.empty() || answer.empty())
        return INFINITY;
    std::sort(answer.begin(), answer.end());
    std::vector<double> distances;
    for (double t : truth) {
        const auto it = std::lower_bound(answer.begin(), answer.end(), t);
        double d = INFINITY;
        if (it != answer.end())
            d = *it - t;
        if (it != answer.begin())
            d = std::min(d, t - *(it - 1));
        distances.push_back(d);
    }
    std::nth_element(
        distances.begin(), distances.begin() + static_cast<std::ptrdiff_t>(distances.size() / 2), distances.end());
    return distances[distances.size() / 2];
}

std::vector<Truth> loadTruth(const QString& folder, QString& error)
{
    QFile file(folder + "/truth.json");
    if (!file.open(QIODevice::ReadOnly)) {
        error = "cannot read " + file.fileName();
        return {};
    }
    const QJsonDocument document = QJsonDocument::fromJson(file.readAll());
    if (!document.isArray()) {
        error = file.fileName() + " is not a JSON array";
        return {};
    }
    std::vector<Truth> truths;
    for (const QJsonValue& value : document.array()) {
        const QJsonObject entry = value.toObject();
        Truth truth;
        truth.file = entry.value("file").toString();
        truth.kind = entry.value("kind").toString();
        if (entry.contains("bpm"))
            truth.bpm = entry.value("bpm").toDouble();
        for (const QJsonValue& beat : entry.value("beats").toArray())
            truth.beats.push_back(beat.toDouble());
        truth.key = entry.value("key").toString();
        truth.electronic = entry.value("electronic").toBool();
        if (!truth.file.isEmpty())
            truths.push_back(truth);
    }
    return truths;
}

std::vector<double> gridBeats(double bpm, double firstBeatSeconds, double seconds)
{
    std::vector<double> beats;
    if (!(bpm > 0.0) || !std::isfinite(bpm) || !std::isfinite(firstBeatSeconds))
        return beats;
    const double period = 60.0 / bpm;
    double first = std::fmod(firstBeatSeconds, period);
    if (first < 0.0)
        first += period;
    for (double t = first; t <= seconds + period; t += period)
        beats.push_back(t);
    return beats;
}

void Tally::add(const Truth& truth, const Answer& answer)
{
    if (truth.kind == "edge") {
        // Finite results or a clear error.
        ++m_edges.total;
        if (answer.error || !answer.bpm || std::isfinite(*answer.bpm))
            ++m_edges.hits;
    }
    if (truth.kind == "cadence") {
        if (!answer.detectsKeys)
            return;
        ++m_key.total;
        const int expected = Key::getIndex(truth.key, Key::Alphabetical);
        if (expected >= 0 && Key::getIndex(answer.key, Key::Alphabetical) == expected)
            ++m_key.hits;
        return;
    }
    if (!truth.bpm || truth.kind == "edge")
        return;
    const double target = *truth.bpm;
    const double bpm = answer.bpm.value_or(0.0);
    const bool acc1 = close(bpm, target, kAcc1Tolerance);
    bool acc2 = acc1;
    for (double factor : { 2.0, 0.5, 3.0, 1.0 / 3.0 })
        acc2 = acc2 || close(bpm, target * factor, kAcc1Tolerance);
    const bool octave = !acc1 && (close(bpm, target * 2.0, kAcc1Tolerance) || close(bpm, target * 0.5, kAcc1Tolerance));
    ++m_acc1.total;
    ++m_acc2.total;
    m_acc1.hits += acc1;
    m_acc2.hits += acc2;
    m_octaveErrors += octave;
    if (truth.electronic) {
        ++m_acc1Electronic.total;
        m_acc1Electronic.hits += acc1;
        m_octaveErrorsElectronic += octave;
    }
    if (truth.kind == "ramp")
        return;
    const bool whole = std::abs(target - std::round(target)) < 1e-9;
    Ratio& precision = whole ? m_exact : m_within;
    ++precision.total;
    precision.hits += std::abs(bpm - target) <= (whole ? kExact : kWithin);
    // Analysers that give no beats (bpm-tools prints a tempo only) have no phase.
    if (!answer.beats.empty()) {
        ++m_phase.total;
        m_phase.hits += medianBeatDistance(truth.beats, answer.beats) <= kPhaseSeconds;
    }
}

QString Tally::header()
{
    return QString("%1 %2 %3 %4 %5 %6 %7 %8 %9")
        .arg("analyser", -12)
        .arg("exact", 12)
        .arg("+-0.05", 12)
        .arg("Acc1", 12)
        .arg("Acc2", 12)
        .arg("octave err", 10)
        .arg("Acc1 elec", 12)
        .arg("phase 20ms", 12)
        .arg("key", 12);
}

QString Tally::row(const QString& name) const
{
    const auto cell = [](const Ratio& r) {
        return r.total ? QString("%1% %2/%3").arg(r.percent(), 0, 'f', 1).arg(r.hits).arg(r.total) : QString("-");
    };
    return QString("%1 %2 %3 %4 %5 %6 %7 %8 %9")
        .arg(name, -12)
        .arg(cell(m_exact), 12)
        .arg(cell(m_within), 12)
        .arg(cell(m_acc1), 12)
        .arg(cell(m_acc2), 12)
        .arg(QString("%1 (%2 el)").arg(m_octaveErrors).arg(m_octaveErrorsElectronic), 10)
        .arg(cell(m_acc1Electronic), 12)
        .arg(cell(m_phase), 12)
        .arg(cell(m_key), 12);
}

QJsonObject Tally::summary() const
{
    const auto ratio = [](const Ratio& r) {
        return QJsonObject { { "hits", r.hits }, { "total", r.total }, { "percent", r.percent() } };
    };
    return QJsonObject {
        { "tempoExact", ratio(m_exact) },
        { "tempoWithin005", ratio(m_within) },
        { "acc1", ratio(m_acc1) },
        { "acc2", ratio(m_acc2) },
        { "acc1Electronic", ratio(m_acc1Electronic) },
        { "octaveErrors", m_octaveErrors },
        { "octaveErrorsElectronic", m_octaveErrorsElectronic },
        { "phase20ms", ratio(m_phase) },
        { "key", ratio(m_key) },
        { "edgesFiniteOrError", ratio(m_edges) },
    };
}

} // namespace scoring
