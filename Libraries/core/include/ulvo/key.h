#pragma once
// The 24 musical keys: their numberings, their names in five notations, the
// recognition of typed or imported key texts, and the keys that mix well.
// Key numbers lie in 0..23; -1 stands for no key.

#include <QString>
#include <QStringList>

#include <array>
#include <cstdint>
#include <string>
#include <vector>

class Key
{
public:
    enum Table : std::int32_t {
        // The numbering stored in the library (the same order as CircleOfFifths).
        Alphabetical = 0,
        // Major 0..11 and minor 12..23, by the tonic's pitch class (C = 0).
        Normalized = 1,
        // Each major key followed by its relative minor; +2 is a fifth up.
        CircleOfFifths = 2,
    };

    enum Format : std::int32_t {
        Standard = 0,
        Sharps = 1,
        Flats = 2,
        OpenKey = 3,
        Camelot = 4,
        NoFormat = 5,
    };

    // The notations' names, in the order of Format (as the key display mode
    // preference lists them).
    static constexpr std::array<const char*, 5> kFormatNames { "Standard", "Sharps", "Flats", "Open Key", "Camelot" };

    Key() = delete;

    static QString getTextualRepresentation(int index, Format format, Table table);
    static int translateIndex(int index, Table from, Table to);
    static int getIndex(const QString& text, Table table);
    static int getCircleOfFifthsKeyIndex(const QString& text);
    static bool isMajor(int index, Table table);
    // Numbers (in `table`) of the keys whose name in `format` contains `text`.
    static QStringList getPossibleIndicesAsStrings(const QString& text, Format format, Table table);
    // The same for UTF-8 text, as stored (Alphabetical) numbers.
    static std::vector<std::string> getPossibleIndicesAsStrings(const std::string& text, Format format);
    // One step of wrapping into 0..23.
    static int fixKeyIndexOnOutOfRange(int index);
    // Circle-of-fifths numbers of the relative key, a fifth down and a fifth up.
    static std::vector<int> getCompatibleIndices(int index);

    static const std::array<int, 24> _circleOfFifthsToAlphabeticalTable;
    static const std::array<int, 24> _circleOfFifthsToNormalizedTable;
    static const std::array<std::array<const char*, 24>, 5> _circleOfFifthsTable;

private:
    static int circleOfFifthsFromNormalized(int value);
    static int toCircleOfFifths(int index, Table table);
    static int fromCircleOfFifths(int index, Table table);
};
