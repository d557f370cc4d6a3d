#include "ulvo/key.h"

#include <iterator>
#include <utility>

const std::array<int, 24> Key::_circleOfFifthsToAlphabeticalTable
    = { 0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 18, 19, 20, 21, 22, 23 };

const std::array<int, 24> Key::_circleOfFifthsToNormalizedTable
    = { 0, 9, 7, 4, 2, 11, 9, 6, 4, 1, 11, 8, 6, 3, 1, 10, 8, 5, 3, 0, 10, 7, 5, 2 };

const std::array<std::array<const char*, 24>, 5> Key::_circleOfFifthsTable = { {
    { "C", "Am", "G", "Em", "D", "Bm", "A", "F#m", "E", "C#m", "B", "G#m", "F#", "D#m", "Db", "Bbm", "Ab", "Fm", "Eb",
        "Cm", "Bb", "Gm", "F", "Dm" },
    { "C", "Am", "G", "Em", "D", "Bm", "A", "F#m", "E", "C#m", "B", "G#m", "F#", "D#m", "C#", "A#m", "G#", "Fm", "D#",
        "Cm", "A#", "Gm", "F", "Dm" },
    { "C", "Am", "G", "Em", "D", "Bm", "A", "Gbm", "E", "Dbm", "B", "Abm", "Gb", "Ebm", "Db", "Bbm", "Ab", "Fm", "Eb",
        "Cm", "Bb", "Gm", "F", "Dm" },
    { "1d", "1m", "2d", "2m", "3d", "3m", "4d", "4m", "5d", "5m", "6d", "6m", "7d", "7m", "8d", "8m", "9d", "9m", "10d",
        "10m", "11d", "11m", "12d", "12m" },
    { "8B", "8A", "9B", "9A", "10B", "10A", "11B", "11A", "12B", "12A", "1B", "1A", "2B", "2A", "3B", "3A", "4B", "4A",
        "5B", "5A", "6B", "6A", "7B", "7A" },
} };

namespace
{

constexpr int kKeys = 24;

bool isValidTable(int table)
{
    return table >= Key::Alphabetical && table <= Key::CircleOfFifths;
}

bool isNameFormat(int format)
{
    return format >= Key::Standard && format <= Key::Camelot;
}

QString name(int circleOfFifths, Key::Format format)
{
    return QString::fromLatin1(
        Key::_circleOfFifthsTable[static_cast<std::size_t>(format)][static_cast<std::size_t>(circleOfFifths)]);
}

// The first circle-of-fifths number (of the given parity when `parity` is 0
// or 1) whose name in one of the formats equals `text`, ignoring case.
int findByName(const QString& text, std::initializer_list<Key::Format> formats, int parity)
{
    for (int n = 0; n < kKeys; ++n) {
        if (parity >= 0 && n % 2 != parity)
            continue;
        for (const Key::Format format : formats)
            if (text.compare(name(n, format), Qt::CaseInsensitive) == 0)
                return n;
    }
    return -1;
}

} // namespace

int Key::circleOfFifthsFromNormalized(int value)
{
    const int tonic = value % 12;
    const int parity = value < 12 ? 0 : 1;
    bool firstHitSeen = false;
    for (int n = 0; n < kKeys; ++n) {
        if (_circleOfFifthsToNormalizedTable[static_cast<std::size_t>(n)] != tonic)
            continue;
        if (n % 2 == parity || firstHitSeen)
            return n;
        firstHitSeen = true;
    }
    return -1;
}

int Key::toCircleOfFifths(int index, Table table)
{
    switch (table) {
    case Alphabetical:
        for (int n = 0; n < kKeys; ++n)
            if (_circleOfFifthsToAlphabeticalTable[static_cast<std::size_t>(n)] == index)
                return n;
        return -1;
    case Normalized:
        // 0..11 major, 12 and above minor (tonic index mod 12); negative
        // values name no key.
        return index >= 0 ? circleOfFifthsFromNormalized(index) : -1;
    case CircleOfFifths:
        return index >= 0 && index < kKeys ? index : -1;
    }
    return -1;
}

int Key::fromCircleOfFifths(int index, Table table)
{
    if (index < 0 || index >= kKeys)
        return -1;
    switch (table) {
    case Alphabetical:
        return _circleOfFifthsToAlphabeticalTable[static_cast<std::size_t>(index)];
    case Normalized:
        return _circleOfFifthsToNormalizedTable[static_cast<std::size_t>(index)];
    case CircleOfFifths:
        return index;
    }
    return -1;
}

int Key::translateIndex(int index, Table from, Table to)
{
    if (index == -1)
        return -1;
    if (!isValidTable(from) || !isValidTable(to))
        return index;
    const int circleOfFifths = toCircleOfFifths(index, from);
    if (circleOfFifths < 0)
        return -1;
    return from == to ? index : fromCircleOfFifths(circleOfFifths, to);
}

QString Key::getTextualRepresentation(int index, Format format, Table table)
{
    if (index < 0 || index >= kKeys || !isNameFormat(format))
        return QString();
    const int circleOfFifths = isValidTable(table) ? toCircleOfFifths(index, table) : index;
    if (circleOfFifths < 0)
        return QString();
    return name(circleOfFifths, format);
}

int Key::getIndex(const QString& text, Table table)
{
    const int circleOfFifths = getCircleOfFifthsKeyIndex(text);
    if (!isValidTable(table))
        return -1;
    return circleOfFifths < 0 ? -1 : fromCircleOfFifths(circleOfFifths, table);
}

int Key::getCircleOfFifthsKeyIndex(const QString& text)
{
    if (text.isEmpty())
        return -1;
    QString key = text;

    enum class Mode { Undetermined, Major, Minor };
    Mode mode = Mode::Undetermined;
    const std::pair<const char*, Qt::CaseSensitivity> markers[] = { { "Ma", Qt::CaseInsensitive },
        { "Mi", Qt::CaseInsensitive }, { "M", Qt::CaseSensitive }, { "m", Qt::CaseSensitive } };
    const Mode markerModes[] = { Mode::Major, Mode::Minor, Mode::Major, Mode::Minor };
    for (std::size_t i = 0; i < std::size(markers); ++i) {
        const int position = key.indexOf(QLatin1String(markers[i].first), 0, markers[i].second);
        if (position >= 0) {
            key.truncate(position);
            mode = markerModes[i];
            break;
        }
    }
    const int space = key.indexOf(QLatin1Char(' '));
    if (space >= 0)
        key.truncate(space);

    switch (mode) {
    case Mode::Major:
        return findByName(key, { Sharps, Flats }, 0);
    case Mode::Minor:
        return findByName(key + QLatin1Char('m'), { Sharps, Flats, OpenKey }, 1);
    case Mode::Undetermined:
        break;
    }
    return findByName(key, { Sharps, Flats, OpenKey, Camelot }, -1);
}

bool Key::isMajor(int index, Table table)
{
    const int circleOfFifths = translateIndex(index, table, CircleOfFifths);
    return circleOfFifths >= 0 && circleOfFifths % 2 == 0;
}

QStringList Key::getPossibleIndicesAsStrings(const QString& text, Format format, Table table)
{
    QStringList indices;
    if (!isNameFormat(format))
        return indices;
    for (int n = 0; n < kKeys; ++n) {
        if (!name(n, format).contains(text, Qt::CaseInsensitive))
            continue;
        const int number = table == Normalized || table == Alphabetical ? fromCircleOfFifths(n, table) : n;
        indices.append(QString::number(number));
    }
    return indices;
}

std::vector<std::string> Key::getPossibleIndicesAsStrings(const std::string& text, Format format)
{
    std::vector<std::string> indices;
    const QStringList found = getPossibleIndicesAsStrings(QString::fromStdString(text), format, Alphabetical);
    indices.reserve(static_cast<std::size_t>(found.size()));
    for (const QString& index : found)
        indices.push_back(index.toStdString());
    return indices;
}

int Key::fixKeyIndexOnOutOfRange(int index)
{
    if (index < 0)
        return index + kKeys;
    if (index >= kKeys)
        return index - kKeys;
    return index;
}

std::vector<int> Key::getCompatibleIndices(int index)
{
    if (index < 0 || index >= kKeys)
        return { index };
    const bool major = index % 2 == 0;
    int fifthDown = index - 2;
    if (fifthDown < 0)
        fifthDown += kKeys;
    int fifthUp = index + 2;
    if (fifthUp >= kKeys)
        fifthUp -= kKeys;
    return { major ? index + 1 : index - 1, fifthDown, fifthUp };
}
