#include "scoring.h"

#include "ulvo/key.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QStringList>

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
constexpr double kDownbeatSeconds = 0.070;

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
        truth.name = entry.value("name").toString();
        if (truth.name.isEmpty())
            truth.name = truth.file;
        truth.kind = entry.value("kind").toString();
        truth.genre = entry.value("genre").toString();
        if (truth.genre.isEmpty())
            truth.genre = truth.kind;
        truth.format = entry.value("format").toString();
        truth.ramp = entry.value("ramp").toBool() || truth.kind == "ramp";
        truth.noTempo = entry.value("noTempo").toBool();
        truth.noKey = entry.value("noKey").toBool();
        if (entry.contains("bpm"))
            truth.bpm = entry.value("bpm").toDouble();
        for (const QJsonValue& beat : entry.value("beats").toArray())
            truth.beats.push_back(beat.toDouble());
        for (const QJsonValue& beat : entry.value("downbeats").toArray())
            truth.downbeats.push_back(beat.toDouble());
        truth.meter = entry.value("meter").toInt(4);
        truth.key = entry.value("key").toString();
        truth.electronic = entry.value("electronic").toBool();
        truth.consensus = entry.value("consensus").toBool();
        truth.quieterBy = entry.value("quieterBy").toInt();
        if (!truth.file.isEmpty())
            truths.push_back(truth);
    }
    return truths;
}

bool downbeatRight(const std::vector<double>& truthDownbeats, double bpm, double downbeat, double seconds)
{
    if (truthDownbeats.empty() || !(bpm > 0.0))
        return false;
    return medianBeatDistance(truthDownbeats, gridBeats(bpm / 4.0, downbeat, seconds)) <= kDownbeatSeconds;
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

namespace
{

// A key name as a root (0 = C) and a mode; none for an empty or unknown name.
std::optional<std::pair<int, bool>> parseKey(const QString& name)
{
    static const char* const kNames[] = { "C", "C#", "D", "D#", "E", "F", "F#", "G", "G#", "A", "A#", "B" };
    static const char* const kFlats[] = { "C", "Db", "D", "Eb", "E", "F", "Gb", "G", "Ab", "A", "Bb", "B" };
    if (name.isEmpty())
        return std::nullopt;
    const bool minor = name.endsWith('m');
    const QString root = minor ? name.left(name.size() - 1) : name;
    for (int i = 0; i < 12; ++i)
        if (root.compare(kNames[i], Qt::CaseInsensitive) == 0 || root.compare(kFlats[i], Qt::CaseInsensitive) == 0)
            return std::make_pair(i, minor);
    return std::nullopt;
}

} // namespace

double mirexKeyScore(const QString& truth, const QString& answer)
{
    const auto t = parseKey(truth);
    const auto a = parseKey(answer);
    if (!t || !a)
        return 0.0;
    const int up = (a->first - t->first + 12) % 12;
    if (a->second == t->second)
        return up == 0 ? 1.0 : up == 7 ? 0.5 : 0.0;
    if (up == 0)
        return 0.2;
    // The relative minor lies a minor third below its major.
    return (!t->second && up == 9) || (t->second && up == 3) ? 0.3 : 0.0;
}

bool isSubdominant(const QString& truth, const QString& answer)
{
    const auto t = parseKey(truth);
    const auto a = parseKey(answer);
    return t && a && t->second == a->second && (a->first - t->first + 12) % 12 == 5;
}

void Tally::add(const Truth& truth, const Answer& answer)
{
    if (truth.kind == "edge") {
        // Finite results or a clear error.
        ++m_edges.total;
        if (answer.error || !answer.bpm || std::isfinite(*answer.bpm))
            ++m_edges.hits;
    }
    if (answer.detectsKeys && !truth.key.isEmpty()) {
        ++m_key.total;
        const int expected = Key::getIndex(truth.key, Key::Alphabetical);
        if (expected >= 0 && Key::getIndex(answer.key, Key::Alphabetical) == expected)
            ++m_key.hits;
        m_mirex += mirexKeyScore(truth.key, answer.key);
        m_subdominant += isSubdominant(truth.key, answer.key);
    }
    if (answer.detectsKeys && truth.noKey) {
        ++m_noKey.total;
        m_noKey.hits += answer.key.isEmpty();
    }
    if (truth.noTempo) {
        ++m_noTempo.total;
        m_noTempo.hits += answer.noTempo || answer.error;
        return;
    }
    if (!truth.bpm || truth.kind == "edge")
        return;
    const double target = *truth.bpm;
    const double bpm = answer.noTempo ? 0.0 : answer.bpm.value_or(0.0);
    ++m_inventedTempo.total;
    m_inventedTempo.hits += answer.noTempo;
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
    if (truth.ramp)
        return;
    const bool whole = std::abs(target - std::round(target)) < 1e-9;
    Ratio& precision = whole ? m_exact : m_within;
    ++precision.total;
    precision.hits += std::abs(bpm - target) <= (whole ? kExact : kWithin);
    ++m_near.total;
    m_near.hits += std::abs(bpm - target) <= kWithin;
    // Analysers that give no beats (bpm-tools prints a tempo only) have no
    // phase, nor has music whose beats are not known.
    if (!answer.beats.empty() && !truth.beats.empty()) {
        const bool inPhase = medianBeatDistance(truth.beats, answer.beats) <= kPhaseSeconds;
        ++m_phase.total;
        m_phase.hits += inPhase;
        if (acc1) {
            ++m_phaseRight.total;
            m_phaseRight.hits += inPhase;
        }
    }
    // The downbeat of a bar of four, judged where the tempo is right.
    if (acc1 && answer.downbeat && truth.meter == 4 && !truth.downbeats.empty()) {
        ++m_downbeat.total;
        m_downbeat.hits += downbeatRight(truth.downbeats, bpm, *answer.downbeat, truth.beats.back() + 60.0 / bpm);
    }
}

namespace
{

QString cell(int hits, int total, double percent)
{
    return total ? QString("%1% %2/%3").arg(percent, 0, 'f', 1).arg(hits).arg(total) : QString("-");
}

} // namespace

QString Tally::header()
{
    return QString("%1 %2 %3 %4 %5 %6 %7 %8 %9 %10 %11 %12 %13 %14 %15")
        .arg("analyser", -10)
        .arg("exact", 14)
        .arg("+-0.05", 14)
        .arg("Acc1", 14)
        .arg("Acc2", 14)
        .arg("octave err", 10)
        .arg("Acc1 elec", 14)
        .arg("phase 20ms", 14)
        .arg("phase@Acc1", 14)
        .arg("downbeat", 14)
        .arg("key", 14)
        .arg("MIREX", 6)
        .arg("IV", 3)
        .arg("none found", 12)
        .arg("no key", 10);
}

QString Tally::row(const QString& name) const
{
    const auto c = [](const Ratio& r) { return cell(r.hits, r.total, r.percent()); };
    // Exact: whole tempi within 0.005 BPM and the others within 0.05 (the old
    // sets); the realistic sets are scored on +-0.05 for every tempo.
    return QString("%1 %2 %3 %4 %5 %6 %7 %8 %9 %10 %11 %12 %13 %14 %15")
        .arg(name, -10)
        .arg(c(m_exact), 14)
        .arg(c(m_near), 14)
        .arg(c(m_acc1), 14)
        .arg(c(m_acc2), 14)
        .arg(QString("%1 (%2 el)").arg(m_octaveErrors).arg(m_octaveErrorsElectronic), 10)
        .arg(c(m_acc1Electronic), 14)
        .arg(c(m_phase), 14)
        .arg(c(m_phaseRight), 14)
        .arg(c(m_downbeat), 14)
        .arg(c(m_key), 14)
        .arg(m_key.total ? QString::number(100.0 * m_mirex / m_key.total, 'f', 1) : QString("-"), 6)
        .arg(m_subdominant, 3)
        .arg(c(m_noTempo), 12)
        .arg(c(m_noKey), 10);
}

QString Tally::shortHeader()
{
    return QString("%1 %2 %3 %4 %5 %6 %7")
        .arg("", -10)
        .arg("Acc1", 14)
        .arg("+-0.05", 14)
        .arg("octave", 6)
        .arg("phase@Acc1", 14)
        .arg("downbeat", 14)
        .arg("key / MIREX", 20);
}

QString Tally::shortRow(const QString& name) const
{
    const auto c = [](const Ratio& r) { return cell(r.hits, r.total, r.percent()); };
    QString key = "-";
    if (m_key.total)
        key = QString("%1 / %2").arg(c(m_key)).arg(100.0 * m_mirex / m_key.total, 0, 'f', 1);
    else if (m_noKey.total)
        key = "no key " + c(m_noKey);
    QString acc1 = c(m_acc1);
    if (!m_acc1.total && m_noTempo.total)
        acc1 = "none " + c(m_noTempo);
    return QString("%1 %2 %3 %4 %5 %6 %7")
        .arg(name, -10)
        .arg(acc1, 14)
        .arg(c(m_near), 14)
        .arg(m_octaveErrors, 6)
        .arg(c(m_phaseRight), 14)
        .arg(c(m_downbeat), 14)
        .arg(key, 20);
}

QJsonObject Tally::summary() const
{
    const auto ratio = [](const Ratio& r) {
        return QJsonObject { { "hits", r.hits }, { "total", r.total }, { "percent", r.percent() } };
    };
    return QJsonObject {
        { "tempoExact", ratio(m_exact) },
        { "tempoWithin005", ratio(m_within) },
        { "tempoNear005", ratio(m_near) },
        { "acc1", ratio(m_acc1) },
        { "acc2", ratio(m_acc2) },
        { "acc1Electronic", ratio(m_acc1Electronic) },
        { "octaveErrors", m_octaveErrors },
        { "octaveErrorsElectronic", m_octaveErrorsElectronic },
        { "phase20ms", ratio(m_phase) },
        { "phase20msRightTempo", ratio(m_phaseRight) },
        { "downbeat70ms", ratio(m_downbeat) },
        { "key", ratio(m_key) },
        { "keyMirex", m_key.total ? 100.0 * m_mirex / m_key.total : 0.0 },
        { "keySubdominant", m_subdominant },
        { "noTempoFound", ratio(m_noTempo) },
        { "tempoMissed", ratio(m_inventedTempo) },
        { "noKeyFound", ratio(m_noKey) },
        { "edgesFiniteOrError", ratio(m_edges) },
    };
}

void CopyAgreement::add(const Truth& truth, const Answer& answer)
{
    if (truth.kind == "edge")
        return;
    m_copies[truth.name].push_back(Copy { truth.format, answer });
}

namespace
{

bool agree(const Answer& a, const Answer& b)
{
    if (a.error != b.error || a.noTempo != b.noTempo)
        return false;
    if (a.key != b.key)
        return false;
    if (a.error || a.noTempo)
        return true;
    return std::abs(a.bpm.value_or(0.0) - b.bpm.value_or(0.0)) <= kWithin;
}

bool allAgree(const std::vector<double>& bpms)
{
    const auto [lo, hi] = std::minmax_element(bpms.begin(), bpms.end());
    return bpms.empty() || *hi - *lo <= kWithin + 1e-9;
}

} // namespace

int CopyAgreement::recordings() const
{
    int n = 0;
    for (const auto& [name, copies] : m_copies)
        n += copies.size() > 1;
    return n;
}

int CopyAgreement::agreeing() const
{
    int n = 0;
    for (const auto& [name, copies] : m_copies) {
        if (copies.size() < 2)
            continue;
        bool same = true;
        std::vector<double> bpms;
        for (const Copy& c : copies) {
            same = same && agree(c.answer, copies.front().answer);
            if (!c.answer.error && !c.answer.noTempo)
                bpms.push_back(c.answer.bpm.value_or(0.0));
        }
        n += same && allAgree(bpms);
    }
    return n;
}

QStringList CopyAgreement::disagreements() const
{
    QStringList out;
    for (const auto& [name, copies] : m_copies) {
        if (copies.size() < 2)
            continue;
        bool same = true;
        std::vector<double> bpms;
        QString line = name + ":";
        for (const Copy& c : copies) {
            same = same && agree(c.answer, copies.front().answer);
            if (!c.answer.error && !c.answer.noTempo)
                bpms.push_back(c.answer.bpm.value_or(0.0));
            line += QString(" %1 %2 %3")
                        .arg(c.format)
                        .arg(c.answer.error        ? QString("error")
                                : c.answer.noTempo ? QString("none")
                                                   : QString::number(c.answer.bpm.value_or(0.0), 'f', 3))
                        .arg(c.answer.key);
        }
        if (!same || !allAgree(bpms))
            out << line;
    }
    return out;
}

std::optional<double> consensusTempo(const std::vector<std::optional<double>>& readings)
{
    std::optional<double> best;
    double closest = INFINITY;
    for (std::size_t i = 0; i < readings.size(); ++i)
        for (std::size_t j = i + 1; j < readings.size(); ++j) {
            if (!readings[i] || !readings[j] || !(*readings[i] > 0.0) || !(*readings[j] > 0.0))
                continue;
            const double mean = (*readings[i] + *readings[j]) / 2.0;
            const double apart = std::abs(*readings[i] - *readings[j]) / mean;
            if (apart <= kAcc1Tolerance && apart < closest) {
                closest = apart;
                best = mean;
            }
        }
    return best;
}

QString ratioOf(std::optional<double> reading, double tempo)
{
    if (!reading || !(*reading > 0.0))
        return "none";
    static const std::pair<const char*, double> kRatios[]
        = { { "1", 1.0 }, { "2", 2.0 }, { "1/2", 0.5 }, { "3/2", 1.5 }, { "2/3", 2.0 / 3.0 }, { "4/3", 4.0 / 3.0 },
              { "3/4", 0.75 }, { "3", 3.0 }, { "1/3", 1.0 / 3.0 } };
    for (const auto& [name, ratio] : kRatios)
        if (close(*reading, tempo * ratio, kAcc1Tolerance))
            return name;
    return "other";
}

namespace
{

std::optional<double> readingOf(const std::map<QString, std::optional<double>>& readings, const QString& name)
{
    const auto it = readings.find(name);
    return it == readings.end() ? std::nullopt : it->second;
}

bool agreesWith(const std::optional<double>& reading, double tempo)
{
    return reading && close(*reading, tempo, kAcc1Tolerance);
}

} // namespace

void ConsensusTally::add(const std::optional<double>& tempo, const std::map<QString, std::optional<double>>& readings)
{
    const std::optional<double> ours = readingOf(readings, "ours");
    if (!tempo) {
        ++m_withoutConsensus;
    } else {
        ++m_tracks;
        m_ours += agreesWith(ours, *tempo);
        ++m_ratios[ratioOf(ours, *tempo)];
    }
    QStringList peers;
    for (const auto& [name, reading] : readings)
        if (name != "ours")
            peers << name;
    for (const QString& peer : peers) {
        std::vector<std::optional<double>> others;
        for (const QString& other : peers)
            if (other != peer)
                others.push_back(readingOf(readings, other));
        if (others.size() != 2 || !others[0] || !others[1] || !(*others[0] > 0.0) || !(*others[1] > 0.0)
            || !close(*others[0], *others[1], kAcc1Tolerance))
            continue;
        const double mean = (*others[0] + *others[1]) / 2.0;
        PeerCheck& check = m_peers[peer];
        ++check.tracks;
        check.peer += agreesWith(readingOf(readings, peer), mean);
        check.ours += agreesWith(ours, mean);
    }
}

QStringList ConsensusTally::rows(const QStringList& peers) const
{
    QStringList out;
    QString ratios;
    for (const auto& [ratio, count] : m_ratios)
        if (ratio != "1")
            ratios += QString(" %1 x%2").arg(count).arg(ratio);
    out << QString("ours agrees with the consensus on %1 of %2 tracks (%3 without one)%4")
               .arg(m_ours)
               .arg(m_tracks)
               .arg(m_withoutConsensus)
               .arg(ratios.isEmpty() ? QString() : QString(";") + ratios);
    for (const QString& peer : peers) {
        const auto it = m_peers.find(peer);
        const PeerCheck check = it == m_peers.end() ? PeerCheck {} : it->second;
        out << QString("where the other two agree (%1 tracks): %2 %3, ours %4")
                   .arg(check.tracks)
                   .arg(peer)
                   .arg(check.peer)
                   .arg(check.ours);
    }
    return out;
}

QJsonObject ConsensusTally::summary(const QStringList& peers) const
{
    QJsonObject ratios;
    for (const auto& [ratio, count] : m_ratios)
        ratios.insert(ratio, count);
    QJsonObject peerChecks;
    for (const QString& peer : peers) {
        const auto it = m_peers.find(peer);
        const PeerCheck check = it == m_peers.end() ? PeerCheck {} : it->second;
        peerChecks.insert(
            peer, QJsonObject { { "tracks", check.tracks }, { "peer", check.peer }, { "ours", check.ours } });
    }
    return QJsonObject { { "tracks", m_tracks }, { "withoutConsensus", m_withoutConsensus }, { "ours", m_ours },
        { "oursRatios", ratios }, { "peersAgainstTheOtherTwo", peerChecks } };
}

} // namespace scoring
