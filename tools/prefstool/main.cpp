// prefstool --home DIR [--config NAME] [--set PATH=TEXT]... dump [PREFIX]
//   Builds the client's locations and preferences under DIR as the client
//   does (restoring "VantorClientState.json" from the state folder), sets
//   the texts given, prints every property under PREFIX ("/Client/" unless
//   given) as {PATH: {"value": ..., "text": ...}} and saves the state again.
//   NAME: desktop (the built-in configuration), ULVODJ, KT07, KT09 or KP23.
// prefstool --home DIR gigtimer --now HH:MM:SS [--hour12] [--set NAME=TEXT]...
//   [--trigger StartTimer|EndTimer|ResetTimer]... [--advance MS]
//   Runs the gig timer on a clock that starts at that time today and stands
//   still unless advanced, and prints its properties as JSON after the
//   advance (then a time update).
// Status goes to standard error; a non-zero exit when something asked for
// was not done.

#include "standardoutput.h"

#include "VantorIdentity.h"
#include "preferences/PreferencesHome.h"

#include "engine/preferences/gigtimercontrol.h"

#include "state/statemap.h"
#include "state/translators/actiontranslators.h"
#include "state/translators/colortranslator.h"
#include "state/translators/externalcontrollertranslator.h"
#include "state/translators/integertranslator.h"
#include "state/translators/normalizedfloattranslator.h"
#include "state/translators/stringlisttranslator.h"
#include "state/translators/stringtranslator.h"
#include "state/translators/twostatetranslator.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLocale>
#include <QStringList>
#include <QTime>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <string>
#include <vector>

namespace
{

int usage()
{
    std::cerr << "usage: prefstool --home DIR [--config NAME] [--set PATH=TEXT]... dump [PREFIX]\n"
                 "       prefstool --home DIR gigtimer --now HH:MM:SS [--hour12] [--set NAME=TEXT]... "
                 "[--trigger StartTimer|EndTimer|ResetTimer]... [--advance MS]\n";
    return 2;
}

// The user folders of the platform inside `home`, before Qt reads them.
void useHome(const QString& home)
{
    const QByteArray folder = QDir(home).absolutePath().toLocal8Bit();
    ::setenv("HOME", folder.constData(), 1);
    ::setenv("XDG_DATA_HOME", (folder + "/.local/share").constData(), 1);
    ::setenv("XDG_CONFIG_HOME", (folder + "/.config").constData(), 1);
    ::setenv("XDG_CACHE_HOME", (folder + "/.cache").constData(), 1);
}

QJsonObject describe(const ulvo::refptr<Property>& property)
{
    QJsonObject entry;
    const ulvo::refptr<Translator> translator = property->translator();
    if (!translator)
        return entry;
    entry.insert(QStringLiteral("text"), translator->string());
    Translator* t = translator.get();
    if (auto* twoState = qobject_cast<TwoStateTranslator*>(t))
        entry.insert(QStringLiteral("value"), twoState->state());
    else if (auto* list = qobject_cast<StringListTranslator*>(t))
        entry.insert(QStringLiteral("value"), list->currentIdx());
    else if (auto* integer = qobject_cast<IntegerTranslator*>(t))
        entry.insert(QStringLiteral("value"), integer->getUnnormalized());
    else if (auto* normalized = qobject_cast<NormalizedFloatTranslator*>(t))
        entry.insert(QStringLiteral("value"), static_cast<double>(normalized->unnormalized()));
    else
        entry.insert(QStringLiteral("value"), translator->string());
    return entry;
}

// Sets a property from its text: a string's text, a list's entry, a
// switch's state text, a number.
bool setText(StateMap* map, const std::string& path, const QString& text)
{
    const ulvo::refptr<Property> property = map->findProperty(path);
    const ulvo::refptr<Translator> translator = property ? property->translator() : ulvo::refptr<Translator>();
    Translator* t = translator.get();
    if (auto* string = qobject_cast<StringTranslator*>(t)) {
        string->setString(text);
        return true;
    }
    if (auto* trigger = qobject_cast<ActionTriggerTranslator*>(t)) {
        trigger->trigger();
        return true;
    }
    if (auto* twoState = qobject_cast<TwoStateTranslator*>(t)) {
        if (text != twoState->stringForState(true) && text != twoState->stringForState(false))
            return false;
        twoState->toggle(text == twoState->stringForState(true));
        return true;
    }
    if (auto* list = qobject_cast<StringListTranslator*>(t)) {
        const int index = static_cast<int>(list->getQStringList().indexOf(text));
        if (index < 0)
            return false;
        list->setCurrentIdx(index);
        return true;
    }
    bool ok = false;
    if (auto* integer = qobject_cast<IntegerTranslator*>(t)) {
        const int value = text.toInt(&ok);
        if (ok)
            integer->setUnnormalized(value);
        return ok;
    }
    if (auto* normalized = qobject_cast<NormalizedFloatTranslator*>(t)) {
        const float value = text.toFloat(&ok);
        if (ok)
            normalized->setUnnormalized(value);
        return ok;
    }
    if (auto* colour = qobject_cast<ColorTranslator*>(t)) {
        colour->setString(text);
        return true;
    }
    return false;
}

struct Assignment {
    QString path;
    QString text;
};

bool parseAssignment(const QString& argument, Assignment& out)
{
    const int equals = static_cast<int>(argument.indexOf(QLatin1Char('=')));
    if (equals <= 0)
        return false;
    out = { argument.left(equals), argument.mid(equals + 1) };
    return true;
}

int dump(const QString& configuration, const std::vector<Assignment>& sets, const QString& prefix)
{
    ulvo::refptr<StateMap> map(new StateMap(new TranslatorFactory, nullptr, true));
    map->captureIdleThreadId();
    PreferencesHome::setConfiguration(map.get(), configuration);
    int failures = 0;
    {
        PreferencesHome home(map.get());
        for (const Assignment& set : sets) {
            if (!setText(map.get(), set.path.toStdString(), set.text)) {
                std::cerr << "cannot set " << set.path.toStdString() << " to " << set.text.toStdString() << "\n";
                ++failures;
            }
        }
        QJsonObject out;
        for (const ulvo::refptr<Property>& property : map->propertiesInPathOrder()) {
            const QString path = QString::fromStdString(property->path());
            if (!path.startsWith(prefix) || path.endsWith(QLatin1String("/children")) || !property->translator())
                continue;
            out.insert(path, describe(property));
        }
        if (!home.save()) {
            std::cerr << "the client state could not be saved\n";
            ++failures;
        }
        if (!tools::writeStandardOutput(QJsonDocument(out).toJson(QJsonDocument::Indented)))
            return 1;
    }
    return failures ? 1 : 0;
}

int gigTimer(const QStringList& args)
{
    QTime now;
    bool hour12 = false;
    std::vector<Assignment> sets;
    QStringList triggers;
    qint64 advance = 0;
    for (int i = 0; i < args.size(); ++i) {
        const QString& a = args[i];
        const bool hasValue = i + 1 < args.size();
        if (a == QLatin1String("--now") && hasValue) {
            now = QTime::fromString(args[++i], QStringLiteral("HH:mm:ss"));
        } else if (a == QLatin1String("--hour12")) {
            hour12 = true;
        } else if (a == QLatin1String("--set") && hasValue) {
            Assignment set;
            if (!parseAssignment(args[++i], set))
                return usage();
            sets.push_back(set);
        } else if (a == QLatin1String("--trigger") && hasValue) {
            triggers << args[++i];
        } else if (a == QLatin1String("--advance") && hasValue) {
            bool ok = false;
            advance = args[++i].toLongLong(&ok);
            if (!ok || advance < 0)
                return usage();
        } else {
            return usage();
        }
    }
    if (!now.isValid()) {
        std::cerr << "--now needs a time HH:MM:SS\n";
        return 2;
    }
    std::int64_t clock = QDateTime(QDate::currentDate(), now).toMSecsSinceEpoch();
    ulvo::refptr<StateMap> map(new StateMap(new TranslatorFactory, nullptr, true));
    map->captureIdleThreadId();
    const ulvo::refptr<RefcountedStateNode> engine(new RefcountedStateNode(nullptr, "Engine", map.get(), false));
    GigTimerControl::Clock timerClock;
    timerClock.nowMs = [&clock] { return clock; };
    timerClock.locale = [hour12] {
        return hour12 ? QLocale(QLocale::English, QLocale::UnitedStates) : QLocale(QLocale::German, QLocale::Germany);
    };
    const ulvo::refptr<GigTimerControl> timer(new GigTimerControl(engine.get(), map.get(), timerClock));
    engine->addChildNode(timer.get());
    int failures = 0;
    for (const Assignment& set : sets) {
        if (!setText(map.get(), timer->absolutePropertyPath(set.path.toStdString()), set.text)) {
            std::cerr << "cannot set " << set.path.toStdString() << "\n";
            ++failures;
        }
    }
    for (const QString& name : triggers) {
        if (!setText(map.get(), timer->absolutePropertyPath(name.toStdString()), QString())) {
            std::cerr << "no trigger " << name.toStdString() << "\n";
            ++failures;
        }
    }
    if (advance > 0) {
        clock += advance;
        timer->timeUpdate();
    }
    QJsonObject out;
    for (const char* name :
        { "StartTimer", "EndTimer", "ResetTimer", "TimeValue", "IsEditing", "IsCounting", "IsFlashing" }) {
        const ulvo::refptr<Property> property = map->findProperty(timer->absolutePropertyPath(name));
        const ulvo::refptr<Translator> translator = property ? property->translator() : ulvo::refptr<Translator>();
        out.insert(QLatin1String(name), translator ? translator->string() : QString());
    }
    if (!tools::writeStandardOutput(QJsonDocument(out).toJson(QJsonDocument::Compact) + '\n'))
        return 1;
    timer->cleanForDestruction(true);
    engine->cleanForDestruction(true);
    return failures ? 1 : 0;
}

} // namespace

int main(int argc, char** argv)
{
    QString home;
    for (int i = 1; i + 1 < argc; ++i) {
        if (std::string(argv[i]) == "--home")
            home = QString::fromLocal8Bit(argv[i + 1]);
    }
    if (home.isEmpty())
        return usage();
    useHome(home);
    QCoreApplication app(argc, argv);
    VantorIdentity::publish(&app);

    QStringList args = app.arguments().mid(1);
    QString configuration = QStringLiteral("desktop");
    std::vector<Assignment> sets;
    while (!args.isEmpty()) {
        const QString a = args.takeFirst();
        if (a == QLatin1String("--home") && !args.isEmpty()) {
            args.takeFirst();
        } else if (a == QLatin1String("--config") && !args.isEmpty()) {
            configuration = args.takeFirst();
        } else if (a == QLatin1String("--set") && !args.isEmpty()) {
            Assignment set;
            if (!parseAssignment(args.takeFirst(), set))
                return usage();
            sets.push_back(set);
        } else if (a == QLatin1String("dump")) {
            if (args.size() > 1)
                return usage();
            return dump(configuration, sets, args.isEmpty() ? QStringLiteral("/Client/") : args.first());
        } else if (a == QLatin1String("gigtimer")) {
            return gigTimer(args);
        } else {
            return usage();
        }
    }
    return usage();
}
