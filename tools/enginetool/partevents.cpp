#include "partevents.h"

#include <QFile>
#include <QList>

#include <algorithm>
#include <cmath>
#include <cstring>

namespace enginetool
{
namespace
{

bool parseHexBytes(const QString& text, QByteArray& out)
{
    QString digits = text;
    digits.remove(QLatin1Char(' '));
    if (digits.size() % 2 != 0)
        return false;
    for (const QChar c : digits) {
        if (!std::isxdigit(static_cast<unsigned char>(c.toLatin1())))
            return false;
    }
    out = QByteArray::fromHex(digits.toLatin1());
    return true;
}

bool parseByte(const QString& text, int low, int high, int& out, int base = 10)
{
    bool ok = false;
    out = text.toInt(&ok, base);
    return ok && out >= low && out <= high;
}

QByteArray midiBytes(int status, int a, int b)
{
    QByteArray bytes(4, '\0');
    bytes[0] = static_cast<char>(status);
    bytes[1] = static_cast<char>(a);
    bytes[2] = static_cast<char>(b);
    return bytes;
}

} // namespace

std::vector<QString> parsePartList(const QString& text, QString& error)
{
    std::vector<QString> parts;
    if (text.isEmpty()) {
        error = QStringLiteral("no part types");
        return parts;
    }
    for (const QString& entry : text.split(QLatin1Char(','))) {
        QString type = entry.trimmed();
        int count = 1;
        const int star = type.indexOf(QLatin1Char('*'));
        if (star >= 0) {
            bool ok = false;
            count = type.mid(star + 1).toInt(&ok);
            type = type.left(star);
            if (!ok || count < 1 || count > kMaxPatchParts) {
                error = QStringLiteral("bad part count in \"%1\"").arg(entry);
                return {};
            }
        }
        if (type.isEmpty()) {
            error = QStringLiteral("an empty part type in \"%1\"").arg(text);
            return {};
        }
        if (static_cast<int>(parts.size()) + count > kMaxPatchParts) {
            error = QStringLiteral("more than %1 parts").arg(kMaxPatchParts);
            return {};
        }
        parts.insert(parts.end(), static_cast<size_t>(count), type);
    }
    return parts;
}

PartId parsePartId(const QString& text)
{
    PartId id;
    id.text = text;
    bool ok = false;
    const long number = text.toLong(&ok);
    if (ok) {
        id.numeric = true;
        id.number = number;
        return id;
    }
    const QByteArray latin = text.toLatin1();
    if (latin.size() == 4 && QString::fromLatin1(latin) == text) {
        long code = 0;
        for (const char c : latin)
            code = (code << 8) | static_cast<unsigned char>(c);
        id.numeric = true;
        id.number = code;
        return id;
    }
    id.name = text;
    return id;
}

bool splitPartPrefix(const QString& text, int& part, QString& rest)
{
    part = 0;
    rest = text;
    const int colon = text.indexOf(QLatin1Char(':'));
    const int equals = text.indexOf(QLatin1Char('='));
    if (colon <= 0 || (equals >= 0 && equals < colon))
        return true;
    bool ok = false;
    const int index = text.left(colon).toInt(&ok);
    if (!ok)
        return true; // no index: the colon belongs to the rest
    if (index < 0 || index >= kMaxPatchParts)
        return false;
    part = index;
    rest = text.mid(colon + 1);
    return true;
}

std::optional<QByteArray> parsePayload(const QString& text, QString& error)
{
    if (text.startsWith(QLatin1String("text:"))) {
        QByteArray bytes = text.mid(5).toUtf8();
        bytes.append('\0');
        return bytes;
    }
    if (text.startsWith(QLatin1String("i32:"))) {
        // One int32 or a comma-separated list in host order ("i32:3,10,14" for a command record).
        QByteArray bytes;
        for (const QString& item : text.mid(4).split(QLatin1Char(','))) {
            bool ok = false;
            const qint64 value = item.toLongLong(&ok);
            if (!ok || value < INT32_MIN || value > INT32_MAX || bytes.size() >= kMaxPayloadBytes) {
                error = QStringLiteral("bad i32 payload \"%1\"").arg(text);
                return std::nullopt;
            }
            const auto v = static_cast<std::int32_t>(value);
            bytes.append(reinterpret_cast<const char*>(&v), sizeof v);
        }
        return bytes;
    }
    if (text.startsWith(QLatin1String("f32:"))) {
        // One float or a comma-separated list ("f32:0,0.02,0,0.02" for a groove).
        QByteArray bytes;
        for (const QString& item : text.mid(4).split(QLatin1Char(','))) {
            bool ok = false;
            const float value = item.toFloat(&ok);
            if (!ok || bytes.size() >= kMaxPayloadBytes) {
                error = QStringLiteral("bad f32 payload \"%1\"").arg(text);
                return std::nullopt;
            }
            bytes.append(reinterpret_cast<const char*>(&value), sizeof value);
        }
        return bytes;
    }
    if (text.startsWith(QLatin1Char('@'))) {
        QFile file(text.mid(1));
        if (!file.open(QIODevice::ReadOnly)) {
            error = QStringLiteral("cannot read %1").arg(text.mid(1));
            return std::nullopt;
        }
        if (file.size() > kMaxPayloadBytes) {
            error = QStringLiteral("%1 holds more than %2 bytes").arg(text.mid(1)).arg(kMaxPayloadBytes);
            return std::nullopt;
        }
        return file.read(kMaxPayloadBytes);
    }
    QByteArray bytes;
    if (!parseHexBytes(text, bytes)) {
        error = QStringLiteral("bad hex payload \"%1\"").arg(text);
        return std::nullopt;
    }
    return bytes;
}

std::optional<std::vector<PartEvent>> parsePartEvents(const QByteArray& text, double rate, QString& error)
{
    if (text.size() > kMaxEventsFileBytes) {
        error = QStringLiteral("the events file holds more than %1 bytes").arg(kMaxEventsFileBytes);
        return std::nullopt;
    }
    std::vector<PartEvent> events;
    const QList<QByteArray> lines = text.split('\n');
    int number = 0;
    for (const QByteArray& raw : lines) {
        ++number;
        const QString line = QString::fromUtf8(raw).trimmed();
        if (line.isEmpty() || line.startsWith(QLatin1Char('#')))
            continue;
        auto fail = [&](const QString& why) {
            error = QStringLiteral("events line %1: %2").arg(number).arg(why);
            return std::nullopt;
        };
        if (static_cast<int>(events.size()) >= kMaxPartEvents)
            return fail(QStringLiteral("more than %1 events").arg(kMaxPartEvents));
        QStringList words = line.split(QLatin1Char(' '), Qt::SkipEmptyParts);
        if (words.size() < 3 || words[0] != QLatin1String("at"))
            return fail(QStringLiteral("expected \"at SECONDS [part P] VERB ...\""));
        bool ok = false;
        const double seconds = words[1].toDouble(&ok);
        if (!ok || !std::isfinite(seconds) || seconds < 0.0 || seconds > 3600.0)
            return fail(QStringLiteral("bad time \"%1\"").arg(words[1]));
        PartEvent event;
        event.frame = static_cast<std::int64_t>(std::llround(seconds * rate));
        int at = 2;
        if (words[at] == QLatin1String("part")) {
            if (words.size() < 5 || !parseByte(words[at + 1], 0, kMaxPatchParts - 1, event.part))
                return fail(QStringLiteral("bad part index"));
            at += 2;
        }
        const QString verb = words[at];
        const QStringList args = words.mid(at + 1);
        int a = 0, b = 0, c = 0;
        if (verb == QLatin1String("note")) {
            if (args.size() != 2 || !parseByte(args[0], 0, 127, a) || !parseByte(args[1], 0, 127, b))
                return fail(QStringLiteral("note KEY VEL"));
            event.kind = PartEvent::Note;
            event.bytes = midiBytes(0x90, a, b);
        } else if (verb == QLatin1String("off")) {
            b = 0;
            if (args.empty() || args.size() > 2 || !parseByte(args[0], 0, 127, a)
                || (args.size() == 2 && !parseByte(args[1], 0, 127, b)))
                return fail(QStringLiteral("off KEY [VEL]"));
            event.kind = PartEvent::Off;
            event.bytes = midiBytes(0x80, a, b);
        } else if (verb == QLatin1String("midi")) {
            if (args.size() < 3 || args.size() > 4)
                return fail(QStringLiteral("midi B0 B1 B2 [B3]"));
            event.kind = PartEvent::Midi;
            for (const QString& byte : args) {
                if (!parseByte(byte, 0, 255, c, 16))
                    return fail(QStringLiteral("bad MIDI byte \"%1\"").arg(byte));
                event.bytes.append(char(c));
            }
            if (event.bytes.size() == 3)
                event.bytes.append('\0');
        } else if (verb == QLatin1String("cc")) {
            if (args.size() != 2 || !parseByte(args[0], 0, 127, a) || !parseByte(args[1], 0, 127, b))
                return fail(QStringLiteral("cc CTRL VALUE"));
            event.kind = PartEvent::Cc;
            event.bytes = midiBytes(0xB0, a, b);
        } else if (verb == QLatin1String("record")) {
            if (args.size() != 1 || !parseHexBytes(args[0], event.bytes) || event.bytes.isEmpty()
                || event.bytes.size() > 52)
                return fail(QStringLiteral("record HEX (1 to 52 bytes)"));
            event.kind = PartEvent::Record;
        } else if (verb == QLatin1String("param")) {
            if (args.size() != 2)
                return fail(QStringLiteral("param NAME VALUE"));
            event.kind = PartEvent::Param;
            event.id = args[0];
            event.value = args[1].toFloat(&ok);
            if (!ok || !std::isfinite(event.value))
                return fail(QStringLiteral("bad value \"%1\"").arg(args[1]));
        } else if (verb == QLatin1String("data")) {
            if (args.size() < 2)
                return fail(QStringLiteral("data ID PAYLOAD"));
            event.kind = PartEvent::Data;
            event.id = args[0];
            QString why;
            const std::optional<QByteArray> payload = parsePayload(args.mid(1).join(QLatin1Char(' ')), why);
            if (!payload)
                return fail(why);
            event.bytes = *payload;
        } else if (verb == QLatin1String("undo") || verb == QLatin1String("redo")) {
            if (!args.empty())
                return fail(verb + QStringLiteral(" takes nothing"));
            event.kind = verb == QLatin1String("undo") ? PartEvent::Undo : PartEvent::Redo;
        } else if (verb == QLatin1String("get")) {
            if (args.size() != 1)
                return fail(QStringLiteral("get ID"));
            event.kind = PartEvent::Get;
            event.id = args[0];
        } else {
            return fail(QStringLiteral("unknown verb \"%1\"").arg(verb));
        }
        events.push_back(std::move(event));
    }
    std::stable_sort(
        events.begin(), events.end(), [](const PartEvent& x, const PartEvent& y) { return x.frame < y.frame; });
    return events;
}

} // namespace enginetool
