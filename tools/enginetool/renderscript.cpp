#include "renderscript.h"

#include "mixerblockscript.h"
#include "performancescript.h"
#include "trackdeckscript.h"

#include <QRegularExpression>
#include <QStringList>

#include <algorithm>
#include <cmath>
#include <set>

namespace enginetool
{

namespace
{

bool number(const QString& text, double& out)
{
    bool ok = false;
    out = text.toDouble(&ok);
    return ok && std::isfinite(out);
}

bool knownEvent(const QString& name)
{
    return std::any_of(std::begin(kScriptEvents), std::end(kScriptEvents),
        [&](const ScriptEventKind& kind) { return name == QLatin1String(kind.name); });
}

// The events and their arguments as the error text lists them.
QString scriptEventList()
{
    QStringList parts;
    for (const ScriptEventKind& k : kScriptEvents) {
        const QString name = QLatin1String(k.name);
        parts << (*k.argument ? name + QLatin1Char(' ') + QLatin1String(k.argument) : name);
    }
    return parts.join(QStringLiteral(", "));
}

// "\ " read as a space.
QString unescaped(QString text)
{
    return text.replace(QLatin1String("\\ "), QLatin1String(" "));
}

// `text` without its leading spaces and its trailing ones that are not "\ ".
QString trimmedUnescaped(const QString& text)
{
    int begin = 0;
    int end = static_cast<int>(text.size());
    while (begin < end && text[begin].isSpace())
        ++begin;
    while (end > begin && text[end - 1].isSpace() && !(end - 2 >= begin && text[end - 2] == QLatin1Char('\\')))
        --end;
    return text.mid(begin, end - begin);
}

// The words of a line split at spaces, "\ " kept inside a word as a space.
QStringList escapedWords(const QString& line)
{
    QStringList words;
    QString word;
    bool inWord = false;
    for (int i = 0; i < line.size(); ++i) {
        const QChar c = line[i];
        if (c == QLatin1Char('\\') && i + 1 < line.size() && line[i + 1].isSpace()) {
            word += line[++i];
            inWord = true;
        } else if (c.isSpace()) {
            if (inWord)
                words << word;
            word.clear();
            inWord = false;
        } else {
            word += c;
            inWord = true;
        }
    }
    if (inWord)
        words << word;
    return words;
}

// A thread name of "on THREAD": 1 to 15 letters, digits, "-" or "_".
bool threadName(const QString& name)
{
    static const QRegularExpression pattern(QStringLiteral("^[A-Za-z0-9_-]{1,%1}$").arg(kMaxThreadName));
    return pattern.match(name).hasMatch();
}

// The rest of `line` after its word `word` found from `from` on.
QString restAfter(const QString& line, const QString& word, int from)
{
    return line.mid(static_cast<int>(line.indexOf(word, from)) + static_cast<int>(word.size()));
}

// One line's action; an error text when it does not fit.
std::optional<ScriptAction> parseLine(const QString& line, int decks, double maxSeconds, QString& error)
{
    static const QRegularExpression space(QStringLiteral("\\s+"));
    const QStringList words = line.split(space, Qt::SkipEmptyParts);
    ScriptAction a;
    if (words.size() < 3 || words[0] != QLatin1String("at") || !number(words[1], a.at) || a.at < 0.0
        || a.at > maxSeconds) {
        error = QStringLiteral("expected \"at SECONDS ACTION\" with SECONDS from 0 to %1").arg(maxSeconds);
        return std::nullopt;
    }
    const QString& verb = words[2];
    const int verbAt = static_cast<int>(line.indexOf(verb, static_cast<int>(line.indexOf(words[1])) + 1));
    if (verb == QLatin1String("on")) {
        if (words.size() < 5 || !threadName(words[3])) {
            error = QStringLiteral("expected \"on THREAD ACTION\" with THREAD 1 to %1 letters, digits, - or _")
                        .arg(kMaxThreadName);
            return std::nullopt;
        }
        const QString inner = QStringLiteral("at ") + words[1] + QLatin1Char(' ')
            + restAfter(line, words[3], verbAt + static_cast<int>(verb.size()));
        std::optional<ScriptAction> action = parseLine(inner, decks, maxSeconds, error);
        if (!action)
            return std::nullopt;
        if (action->kind != ScriptAction::Kind::Set && action->kind != ScriptAction::Kind::SetNormalized
            && action->kind != ScriptAction::Kind::Get && action->kind != ScriptAction::Kind::Press
            && action->kind != ScriptAction::Kind::Delta && action->kind != ScriptAction::Kind::Platter) {
            error = QStringLiteral("a thread runs set, setn or get, press, release, delta or platter");
            return std::nullopt;
        }
        action->thread = words[3].toStdString();
        return action;
    }
    if (verb == QLatin1String("delta")) {
        a.hasStamp = words.size() == 6;
        if ((words.size() != 5 && words.size() != 6) || !words[3].startsWith('/') || !number(words[4], a.value)
            || (a.hasStamp && !number(words[5], a.stamp))) {
            error = QStringLiteral("expected \"delta PATH VALUE [STAMP_S]\" with finite numbers");
            return std::nullopt;
        }
        a.kind = ScriptAction::Kind::Delta;
        a.path = words[3].toStdString();
        return a;
    }
    if (verb == QLatin1String("platter")) {
        if (words.size() != 7 || !words[3].startsWith('/') || !number(words[4], a.value) || !number(words[5], a.stamp)
            || !number(words[6], a.motorDiff)) {
            error = QStringLiteral("expected \"platter PATH DIFF STAMP_MS MOTORDIFF_MS\" with finite numbers");
            return std::nullopt;
        }
        a.kind = ScriptAction::Kind::Platter;
        a.path = words[3].toStdString();
        return a;
    }
    if (verb == QLatin1String("double-instant") || verb == QLatin1String("keysync")) {
        // Instant doubling of the engine's decks: FROM (of --peer-state's
        // host with "peer", decks 1 to 4 there) onto TO, or a deck's key sync.
        const bool isDouble = verb == QLatin1String("double-instant");
        const bool peer = isDouble && words.size() == 6 && words[5] == QLatin1String("peer");
        bool fromOk = false;
        bool toOk = false;
        const int from = words.size() > 3 ? words[3].toInt(&fromOk) : 0;
        const int to = isDouble && words.size() > 4 ? words[4].toInt(&toOk) : 0;
        const bool fits = isDouble ? (words.size() == 5 || peer) && fromOk && toOk && from >= 1
                && from <= (peer ? 4 : decks) && to >= 1 && to <= decks && (peer || from != to)
                                   : words.size() == 4 && fromOk && from >= 1 && from <= decks;
        if (!fits) {
            error = QStringLiteral("expected \"double-instant FROM TO [peer]\" (two decks 1 to %1; FROM 1 to 4 of "
                                   "the peer) or \"keysync DECK\"")
                        .arg(decks);
            return std::nullopt;
        }
        a.kind = ScriptAction::Kind::Transport;
        a.event = verb;
        a.deck = isDouble ? to - 1 : from - 1;
        a.otherDeck = isDouble ? from - 1 : 0;
        a.flag = peer;
        return a;
    }
    if (verb == QLatin1String("beat") || verb == QLatin1String("serialize") || verb == QLatin1String("deserialize")
        || verb == QLatin1String("double") || verb == QLatin1String("position") || verb == QLatin1String("downbeat")) {
        // The transport lines of the track decks: a deck number (two for double), a text for deserialize.
        const auto deckAt = [&](int i, int& out) {
            bool ok = false;
            out = i < words.size() ? words[i].toInt(&ok) : 0;
            return ok && out >= 1 && out <= decks;
        };
        int deck = 0;
        int other = 0;
        const bool isDouble = verb == QLatin1String("double");
        const bool isRestore = verb == QLatin1String("deserialize");
        const bool fits = deckAt(3, deck)
            && (isDouble        ? words.size() == 5 && deckAt(4, other)
                    : isRestore ? words.size() >= 5
                                : words.size() == 4);
        if (!fits) {
            error = QStringLiteral("expected \"beat DECK\", \"downbeat DECK\", \"serialize DECK\", "
                                   "\"deserialize DECK TEXT\" or \"double FROM TO\" with decks 1 to %1")
                        .arg(decks);
            return std::nullopt;
        }
        a.kind = ScriptAction::Kind::Transport;
        a.event = verb;
        a.deck = deck - 1;
        a.otherDeck = other - 1;
        if (isRestore)
            a.text = restAfter(line, words[3], verbAt + static_cast<int>(verb.size())).trimmed();
        return a;
    }
    if (verb == QLatin1String("set") && words.size() >= 5 && words[3].startsWith('/')) {
        a.kind = ScriptAction::Kind::Set;
        a.path = words[3].toStdString();
        // The text is the rest of the line after the path, spaces kept; an
        // escaped space at its end stays, as in waitfor.
        a.text = unescaped(trimmedUnescaped(restAfter(line, words[3], verbAt)));
        return a;
    }
    if (verb == QLatin1String("setn") && words.size() == 5 && words[3].startsWith('/')) {
        if (!number(words[4], a.value) || a.value < 0.0 || a.value > 1.0) {
            error = QStringLiteral("setn takes a normalised value from 0 to 1");
            return std::nullopt;
        }
        a.kind = ScriptAction::Kind::SetNormalized;
        a.path = words[3].toStdString();
        return a;
    }
    if (verb == QLatin1String("waitfor")) {
        const QStringList escaped = escapedWords(line);
        if (escaped.size() != 6 || !escaped[3].startsWith('/') || !number(escaped[5], a.value) || a.value <= 0.0
            || a.value > kMaxWaitSeconds) {
            error = QStringLiteral("expected \"waitfor PATH TEXT TIMEOUT\" (a space in TEXT written \"\\ \", "
                                   "TIMEOUT above 0 and at most %1 seconds)")
                        .arg(kMaxWaitSeconds);
            return std::nullopt;
        }
        a.kind = ScriptAction::Kind::WaitFor;
        a.path = escaped[3].toStdString();
        a.text = escaped[4];
        return a;
    }
    if (verb == QLatin1String("wait")) {
        if (words.size() != 4 || !number(words[3], a.value) || a.value <= 0.0 || a.value > kMaxWaitSeconds) {
            error = QStringLiteral("expected \"wait SECONDS\" (above 0 and at most %1)").arg(kMaxWaitSeconds);
            return std::nullopt;
        }
        // A waitfor without a property: only its time out ends it.
        a.kind = ScriptAction::Kind::WaitFor;
        return a;
    }
    if (verb == QLatin1String("press") || verb == QLatin1String("release")) {
        if (words.size() != 4 || !words[3].startsWith('/')) {
            error = QStringLiteral("expected \"%1 PATH\"").arg(verb);
            return std::nullopt;
        }
        a.kind = ScriptAction::Kind::Press;
        a.path = words[3].toStdString();
        a.flag = verb == QLatin1String("press");
        return a;
    }
    if (verb == QLatin1String("get") && words.size() == 4 && words[3].startsWith('/')) {
        a.kind = ScriptAction::Kind::Get;
        a.path = words[3].toStdString();
        return a;
    }
    if (verb == QLatin1String("stall") && words.size() == 4 && number(words[3], a.value) && a.value > 0.0
        && a.value <= maxSeconds) {
        a.kind = ScriptAction::Kind::Stall;
        return a;
    }
    if (verb == QLatin1String("event") && words.size() >= 5 && words.size() <= 8) {
        bool ok = false;
        const int deck = words[3].toInt(&ok);
        if (!ok || deck < 1 || deck > decks) {
            error = QStringLiteral("the deck must be 1 to %1").arg(decks);
            return std::nullopt;
        }
        const QString& name = words[4];
        const QString argument = words.size() >= 6 ? words[5] : QString();
        bool fits = knownEvent(name)
            && (words.size() < 7 || name == QLatin1String("loop") || name == QLatin1String("autoloop")
                || name == QLatin1String("hotcue"));
        if (isDeckPerformanceEvent(name)) {
            fits = parseDeckPerformanceArguments(name, words.mid(5), a);
        } else if (isTrackDeckEvent(name)) {
            fits = parseTrackDeckArguments(name, words.mid(5), a);
        } else if (name == QLatin1String("grid")) {
            // Finite numbers; whether they make a grid the deck decides.
            bool bitsOk = true;
            if (words.size() == 8)
                a.bits = words[7].toInt(&bitsOk);
            fits = words.size() >= 7 && number(argument, a.value) && number(words[6], a.second) && bitsOk && a.bits >= 0
                && a.bits <= 7;
        } else if (name == QLatin1String("doublefrom")) {
            bool ok = false;
            const int other = argument.toInt(&ok);
            fits = words.size() == 6 && ok && other >= 1 && other <= decks && other != deck;
            a.otherDeck = other - 1;
        } else if (words.size() == 8) {
            fits = false;
        } else if (name == QLatin1String("cueset") || name == QLatin1String("cuedown") || name == QLatin1String("cueup")
            || name == QLatin1String("loopin") || name == QLatin1String("halve") || name == QLatin1String("doubleloop")
            || name == QLatin1String("reloop")) {
            fits = argument.isEmpty();
        } else if (name == QLatin1String("loopout")) {
            fits = words.size() <= 6 && (argument.isEmpty() || argument == QLatin1String("smart"));
            a.flag = !argument.isEmpty();
        } else if (name == QLatin1String("autoloop")) {
            // A whole number; one outside 0..11 reaches the deck, which refuses it.
            a.value = argument.toInt(&fits);
            const QString option = words.size() == 7 ? words[6] : QString();
            fits = fits && (option.isEmpty() || option == QLatin1String("fromstart"));
            a.flag = !option.isEmpty();
        } else if (name == QLatin1String("hotcue") || name == QLatin1String("hotcuedown")
            || name == QLatin1String("hotcueup")) {
            bool ok = false;
            a.hotCue = argument.toInt(&ok);
            const bool withBeat = name == QLatin1String("hotcue");
            fits = ok && a.hotCue >= 1 && a.hotCue <= 8 && words.size() == (withBeat ? 7 : 6)
                && (!withBeat || number(words[6], a.value));
        } else if (name == QLatin1String("shift")) {
            fits = words.size() == 6 && number(argument, a.value) && a.value != 0.0;
        } else if (name == QLatin1String("loop")) {
            // Finite numbers; whether they make a loop the deck decides (and refuses).
            fits = words.size() == 7 && number(argument, a.value) && number(words[6], a.second);
        } else if (name == QLatin1String("loopexit") || name == QLatin1String("rollend")) {
            fits = argument.isEmpty();
        } else if (name == QLatin1String("roll")) {
            // A whole number; a negative one reaches the deck, which refuses it.
            a.value = argument.toInt(&fits);
            fits = fits && words.size() == 6;
        } else if (name == QLatin1String("seek")) {
            fits = words.size() == 6
                && (argument == QLatin1String("forward") || argument == QLatin1String("backward")
                    || argument == QLatin1String("end"));
            a.flag = argument == QLatin1String("backward");
            a.release = argument == QLatin1String("end");
        } else if (!fits) {
            // Unknown, or a second argument where none belongs.
        } else if (name == QLatin1String("play")) {
            fits = argument.isEmpty() || argument == QLatin1String("force");
            a.flag = !argument.isEmpty();
        } else if (name == QLatin1String("stop") || name == QLatin1String("stopimmediately")) {
            fits = argument.isEmpty();
        } else if (name == QLatin1String("direction")) {
            fits = argument == QLatin1String("forward") || argument == QLatin1String("backward");
            a.flag = argument == QLatin1String("backward");
        } else if (name == QLatin1String("beat")) {
            // Any number, a beat that is not finite too: the deck refuses it.
            a.value = argument.toDouble(&fits);
        } else if (fits) {
            fits = number(argument, a.value);
            if (name == QLatin1String("tempo"))
                fits = fits && a.value > 0.0;
        }
        if (!fits) {
            error = QStringLiteral("unknown event or bad argument (%1)").arg(scriptEventList())
                + QStringLiteral(" or performance event (%1)").arg(deckPerformanceEventList())
                + QStringLiteral(" or track deck event (%1)").arg(trackDeckEventList());
            return std::nullopt;
        }
        a.kind = ScriptAction::Kind::Event;
        a.deck = deck - 1;
        a.event = name;
        return a;
    }
    if (isPerformanceVerb(verb)) {
        std::optional<PerformanceAction> performance = parsePerformanceAction(words, decks, error);
        if (!performance)
            return std::nullopt;
        a.kind = ScriptAction::Kind::Performance;
        a.performance = *performance;
        return a;
    }
    error = QStringLiteral(
        "unknown action (set PATH TEXT, setn PATH X, waitfor PATH TEXT TIMEOUT, wait SECONDS, "
        "on THREAD ACTION, event DECK NAME ARG, stall SECONDS, get PATH, record, metronome, djfx, zone)");
    return std::nullopt;
}

} // namespace

bool isDeckTransportEvent(const QString& name)
{
    if (isDeckPerformanceEvent(name) || isTrackDeckEvent(name))
        return true;
    return knownEvent(name) && name != QLatin1String("jump") && name != QLatin1String("jumpbybeats");
}

std::optional<std::vector<ScriptAction>> parseRenderScript(
    const QByteArray& text, int decks, double maxSeconds, QString* error)
{
    auto refuse = [&](int line, const QString& why) {
        if (error)
            *error = line > 0 ? QStringLiteral("line %1: %2").arg(line).arg(why) : why;
        return std::nullopt;
    };
    if (text.size() > kMaxScriptBytes)
        return refuse(0, QStringLiteral("the script is larger than %1 bytes").arg(kMaxScriptBytes));
    std::vector<ScriptAction> actions;
    std::set<std::string> threads;
    int lineNumber = 0;
    for (const QByteArray& raw : text.split('\n')) {
        ++lineNumber;
        if (raw.size() > kMaxScriptLine)
            return refuse(lineNumber, QStringLiteral("longer than %1 bytes").arg(kMaxScriptLine));
        const QString line = trimmedUnescaped(QString::fromUtf8(raw));
        if (line.isEmpty() || line.startsWith('#'))
            continue;
        if (static_cast<int>(actions.size()) >= kMaxScriptActions)
            return refuse(lineNumber, QStringLiteral("more than %1 actions").arg(kMaxScriptActions));
        QString why;
        std::optional<ScriptAction> action = parseLine(line, decks, maxSeconds, why);
        if (!action)
            return refuse(lineNumber, why);
        action->line = lineNumber;
        if (!action->thread.empty()) {
            threads.insert(action->thread);
            if (static_cast<int>(threads.size()) > kMaxScriptThreads)
                return refuse(lineNumber, QStringLiteral("more than %1 threads").arg(kMaxScriptThreads));
        }
        actions.push_back(std::move(*action));
    }
    std::stable_sort(
        actions.begin(), actions.end(), [](const ScriptAction& a, const ScriptAction& b) { return a.at < b.at; });
    return actions;
}

} // namespace enginetool
