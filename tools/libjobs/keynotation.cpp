#include "keynotation.h"

#include <QStringList>

#include <array>

namespace keynotation
{

namespace
{

struct Notation {
    Key::Format format;
    const char* name;
};

// The preferences' names ("Sharps", "Flats", "Open Key", "Camelot") and the
// standard notation shown without a choice, by Key::Format.
constexpr std::array<Notation, 5> kNotations { { { Key::Standard, Key::kFormatNames[Key::Standard] },
    { Key::Sharps, Key::kFormatNames[Key::Sharps] }, { Key::Flats, Key::kFormatNames[Key::Flats] },
    { Key::OpenKey, Key::kFormatNames[Key::OpenKey] }, { Key::Camelot, Key::kFormatNames[Key::Camelot] } } };

constexpr int kKeys = 24;

QString squeezed(QString name)
{
    name.remove(QLatin1Char(' '));
    name.remove(QLatin1Char('-'));
    return name.toLower();
}

} // namespace

std::optional<Key::Format> formatNamed(const QString& name)
{
    const QString wanted = squeezed(name);
    for (const Notation& notation : kNotations)
        if (wanted == squeezed(QString::fromLatin1(notation.name)))
            return notation.format;
    return std::nullopt;
}

QString formatNames()
{
    QStringList names;
    for (const Notation& notation : kNotations)
        names.append(QString::fromLatin1(notation.name).toLower());
    return names.join(QStringLiteral(", "));
}

std::optional<int> storedKey(const QString& text)
{
    bool isNumber = false;
    const int number = text.toInt(&isNumber);
    if (isNumber)
        return number >= -1 && number < kKeys ? std::optional<int>(number) : std::nullopt;
    const int key = Key::getIndex(text.trimmed(), Key::Alphabetical);
    return key >= 0 ? std::optional<int>(key) : std::nullopt;
}

QString acceptedKeyForms()
{
    QStringList lines;
    for (const Notation& notation : kNotations) {
        QStringList names;
        for (int key = 0; key < kKeys; ++key)
            names.append(Key::getTextualRepresentation(key, notation.format, Key::Alphabetical));
        lines.append(QStringLiteral("  %1: %2").arg(QString::fromLatin1(notation.name), names.join(QLatin1Char(' '))));
    }
    lines.append(QStringLiteral("  a tonic with a mode word: \"A minor\", \"C major\", \"Cmaj\""));
    lines.append(QStringLiteral("  the stored number: 0 to 23, or -1 for no key"));
    return lines.join(QLatin1Char('\n'));
}

} // namespace keynotation
