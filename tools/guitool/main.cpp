// guitool <command> [options]
//
//   view [--geometry X,Y,W,H] [--maximize|--fullscreen]
//       restores the main window's geometry and state from the settings store
//       as start-up does, prints "state N" and "geometry X,Y,W,H", applies
//       what is asked, and stores geometry and state as the program does when
//       it quits
//   scheme [--skindir DIR] [--select NAME] [--new NAME] [--duplicate NAME]
//          [--set KEY=#AARRGGBB]... [--apply] [--save PATH] [--delete] [--dump]
//       loads the colour schemes of a skin (default ":/Skins/KS05") as the
//       interface does, makes the requests through the scheme's properties in
//       this order (select, set, new, duplicate, apply, save, delete), prints
//       "colours N" (the loaded scheme's colour keys) and with --dump each key,
//       a tab and its colour; exit 1 when a request was refused
//   skin [-skindir PATH]
//       prints the URL of the skin's main QML file ($VANTOR_GUI_SKINS_DIRECTORY
//       and the remembered skin apply as in the program)
//   splash --progress V --grab OUT.png
//       shows the splash screen at progress V and saves a picture of it
//   languages [--translations DIR] [--select NAME]
//       lists the languages of the translation files ("languages N", then
//       "NAME<tab>CODE" per language, then "current INDEX") and with --select
//       chooses one and prints the stored "Language CODE"
//
// Settings live in the user's settings store ($XDG_CONFIG_HOME); "-d" or
// "--verbose" announces the logging categories.
#include "VantorIdentity.h"
#include "VantorResources.h"
#include "VantorStateMap.h"
#include "VantorTranslatorFactory.h"
#include "app/VantorGUI.h"
#include "app/VantorSplashScreen.h"
#include "gui/VantorLocalization.h"
#include "gui/VantorQuickView.h"
#include "gui/VantorScheme.h"
#include "gui/VantorSkin.h"
#include "qml/VantorQmlTypes.h"

#include "state/statemap.h"
#include "state/translators/actiontranslators.h"
#include "state/translators/colortranslator.h"
#include "state/translators/stringlisttranslator.h"
#include "state/translators/stringtranslator.h"

#include "ulvo/logging.h"
#include "ulvo/quickbackend.h"

#include <QDeadlineTimer>
#include <QElapsedTimer>
#include <QGuiApplication>
#include <QImage>
#include <QQmlError>
#include <QSettings>
#include <QTimer>

#include <cstdio>
#include <functional>

namespace
{

constexpr int kWaitLimitMs = 10000;

void say(const QString& line)
{
    std::printf("%s\n", line.toUtf8().constData());
    std::fflush(stdout);
}

void complain(const QString& line)
{
    std::fprintf(stderr, "guitool: %s\n", line.toUtf8().constData());
}

int usage()
{
    std::fprintf(stderr,
        "usage: guitool view [--geometry X,Y,W,H] [--maximize|--fullscreen]\n"
        "       guitool scheme [--skindir DIR] [--select NAME] [--new NAME] [--duplicate NAME]\n"
        "                      [--set KEY=#AARRGGBB]... [--apply] [--save PATH] [--delete] [--dump]\n"
        "       guitool skin [-skindir PATH]\n"
        "       guitool splash --progress V --grab OUT.png\n"
        "       guitool languages [--translations DIR] [--select NAME]\n");
    return 2;
}

// Runs the event loop (at least once, so that events already posted arrive)
// until `done` holds; false after the limit.
bool processUntil(const std::function<bool()>& done)
{
    QDeadlineTimer deadline(kWaitLimitMs);
    do {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        if (done())
            return true;
    } while (!deadline.hasExpired());
    return false;
}

// Lets queued events (geometry, expose) arrive.
void settle()
{
    QElapsedTimer timer;
    timer.start();
    while (timer.elapsed() < 50)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
}

QString rectText(const QRect& rect)
{
    return QStringLiteral("%1,%2,%3,%4").arg(rect.x()).arg(rect.y()).arg(rect.width()).arg(rect.height());
}

ulvo::refptr<VantorStateMap> newStateMap()
{
    const ulvo::refptr<VantorStateMap> map(new VantorStateMap(new VantorTranslatorFactory));
    map->captureIdleThreadId();
    return map;
}

int view(const QStringList& args)
{
    QRect geometry;
    bool maximize = false;
    bool fullscreen = false;
    for (int i = 0; i < args.size(); ++i) {
        if (args[i] == QLatin1String("--geometry") && i + 1 < args.size()) {
            const QStringList parts = args[++i].split(QLatin1Char(','));
            bool ok = parts.size() == 4;
            int values[4] = {};
            for (int p = 0; ok && p < 4; ++p)
                values[p] = parts[p].toInt(&ok);
            if (!ok || values[2] <= 0 || values[3] <= 0)
                return usage();
            geometry = QRect(values[0], values[1], values[2], values[3]);
        } else if (args[i] == QLatin1String("--maximize")) {
            maximize = true;
        } else if (args[i] == QLatin1String("--fullscreen")) {
            fullscreen = true;
        } else {
            return usage();
        }
    }
    if (maximize && fullscreen)
        return usage();

    VantorQuickView window;
    window.setTitle(QStringLiteral("guitool"));
    window.resize(640, 480);
    window.setupWindowGeometry();
    window.show();
    QMetaObject::invokeMethod(&window, "setupWindowState", Qt::QueuedConnection);
    const int expected = [] {
        const int stored = QSettings().value(QStringLiteral("WindowState"), 0).toInt();
        return stored & Qt::WindowFullScreen ? Qt::WindowFullScreen
            : stored & Qt::WindowMaximized   ? Qt::WindowMaximized
                                             : Qt::WindowNoState;
    }();
    if (!processUntil([&] { return window.isExposed() && int(window.windowState()) == expected; }))
        complain(QStringLiteral("the window did not reach state %1").arg(expected));
    settle();
    say(QStringLiteral("state %1").arg(int(window.windowState())));
    say(QStringLiteral("geometry %1").arg(rectText(window.geometry())));

    if (geometry.isValid()) {
        window.setGeometry(geometry);
        processUntil([&] { return window.geometry() == geometry; });
        // The window's move and resize arrive as events of their own.
        settle();
    }
    if (maximize) {
        window.showMaximized();
        processUntil([&] { return window.windowState() == Qt::WindowMaximized; });
    }
    if (fullscreen) {
        window.toggleFullScreenMode(true);
        processUntil([&] { return window.windowState() == Qt::WindowFullScreen; });
    }
    settle();
    window.storeGeometry();
    window.storeWindowState();
    return 0;
}

template <typename T> T* translatorOf(StateMap* map, const std::string& path, ulvo::refptr<Translator>& holder)
{
    const ulvo::refptr<Property> property = map->findProperty(path);
    holder = property ? property->translator() : ulvo::refptr<Translator>();
    return qobject_cast<T*>(holder.get());
}

int scheme(const QStringList& args)
{
    QString skinFolder = QStringLiteral(":/Skins/KS05");
    QString select;
    QString make;
    QString duplicate;
    QStringList sets;
    bool apply = false;
    QString save;
    bool remove = false;
    bool dump = false;
    for (int i = 0; i < args.size(); ++i) {
        const QString& arg = args[i];
        const bool hasValue = i + 1 < args.size();
        if (arg == QLatin1String("--skindir") && hasValue)
            skinFolder = args[++i];
        else if (arg == QLatin1String("--select") && hasValue)
            select = args[++i];
        else if (arg == QLatin1String("--new") && hasValue)
            make = args[++i];
        else if (arg == QLatin1String("--duplicate") && hasValue)
            duplicate = args[++i];
        else if (arg == QLatin1String("--set") && hasValue)
            sets.append(args[++i]);
        else if (arg == QLatin1String("--apply"))
            apply = true;
        else if (arg == QLatin1String("--save") && hasValue)
            save = args[++i];
        else if (arg == QLatin1String("--delete"))
            remove = true;
        else if (arg == QLatin1String("--dump"))
            dump = true;
        else
            return usage();
    }

    initVantorResources();
    const ulvo::refptr<VantorStateMap> map = newStateMap();
    const ulvo::refptr<RefcountedStateNode> gui(new RefcountedStateNode(nullptr, "GUI", map.get(), false));
    const ulvo::refptr<RefcountedStateNode> skin(new RefcountedStateNode(gui.get(), "Skin", map.get(), true));
    const ulvo::refptr<VantorScheme> node(new VantorScheme(skin.get(), map.get(), skinFolder));
    bool refused = false;
    // A request counts as done only when the scheme says so.
    const auto check = [&](const char* what) {
        if (node->lastOutcome() != VantorScheme::Outcome::Done) {
            complain(QStringLiteral("%1 was refused").arg(QLatin1String(what)));
            refused = true;
        }
    };
    const std::string base = "/GUI/Skin/Scheme/";
    ulvo::refptr<Translator> holder;

    if (!select.isEmpty()) {
        auto* list = translatorOf<StringListTranslator>(map.get(), base + "Select", holder);
        const int index = list ? list->getQStringList().indexOf(select) : -1;
        if (index < 0) {
            complain(QStringLiteral("there is no scheme %1").arg(select));
            return 1;
        }
        // Selected already: it was loaded with the scheme node.
        if (list->currentIdx() != index) {
            node->clearOutcome();
            list->setCurrentIdx(index);
            check("--select");
        }
    }
    for (const QString& set : sets) {
        const int equals = set.indexOf(QLatin1Char('='));
        auto* colour
            = equals > 0 ? translatorOf<ColorTranslator>(map.get(), set.left(equals).toStdString(), holder) : nullptr;
        if (!colour) {
            complain(QStringLiteral("%1 is no colour of the scheme").arg(set.left(equals)));
            refused = true;
            continue;
        }
        colour->setString(set.mid(equals + 1));
    }
    const auto request = [&](const char* name, const QString& text, const char* what) {
        if (text.isNull())
            return;
        node->clearOutcome();
        if (auto* property = translatorOf<StringTranslator>(map.get(), base + name, holder))
            property->setString(text);
        check(what);
    };
    const auto trigger = [&](const char* name, bool on, const char* what) {
        if (!on)
            return;
        node->clearOutcome();
        if (auto* action = translatorOf<ActionTriggerTranslator>(map.get(), base + name, holder))
            action->toggle(true);
        check(what);
    };
    request("New", make, "--new");
    request("Duplicate", duplicate, "--duplicate");
    trigger("ApplyChange", apply, "--apply");
    request("Save", save, "--save");
    trigger("Delete", remove, "--delete");

    auto* colours = translatorOf<StringListTranslator>(map.get(), base + "ColorList", holder);
    say(QStringLiteral("colours %1").arg(colours ? colours->numStrings() : 0));
    if (dump) {
        for (const SchemeFile::Entry& entry : node->currentEntries())
            say(entry.key + QLatin1Char('\t') + entry.value);
    }
    return refused ? 1 : 0;
}

int skin()
{
    const ulvo::refptr<VantorStateMap> map = newStateMap();
    const ulvo::refptr<VantorSkin> node(new VantorSkin(nullptr, map.get()));
    say(node->skinPath().toString());
    return 0;
}

// Shows the splash screen at `progress` and saves its picture in `output`.
int grabSplash(float progress, const QString& output)
{
    VantorSplashScreen screen(QUrl(QStringLiteral("qrc:/SplashScreen.qml")));
    if (!screen.errors().isEmpty() || !screen.rootObject())
        return 1;
    int frames = 0;
    QObject::connect(&screen, &QQuickWindow::frameSwapped, &screen, [&] { ++frames; });
    screen.setProgress(progress);
    if (!processUntil([&] { return screen.isExposed(); })) {
        complain(QStringLiteral("the splash screen was not shown"));
        return 1;
    }
    // A frame drawn with the new progress.
    frames = 0;
    screen.update();
    if (!processUntil([&] { return frames > 0; })) {
        complain(QStringLiteral("the splash screen drew nothing"));
        return 1;
    }
    const QImage picture = ulvoUtils::qml::grabWindow(&screen);
    if (picture.isNull() || !picture.save(output)) {
        complain(QStringLiteral("could not save %1").arg(output));
        return 1;
    }
    return 0;
}

int splash(const QStringList& args)
{
    float progress = -1.0f;
    QString output;
    for (int i = 0; i < args.size(); ++i) {
        if (args[i] == QLatin1String("--progress") && i + 1 < args.size()) {
            bool ok = false;
            progress = args[++i].toFloat(&ok);
            if (!ok)
                return usage();
        } else if (args[i] == QLatin1String("--grab") && i + 1 < args.size()) {
            output = args[++i];
        } else {
            return usage();
        }
    }
    if (progress < 0.0f || output.isEmpty())
        return usage();
    patchQuick();
    const int status = grabSplash(progress, output);
    ulvoUtils::qml::freeTexturesOfGoneWindows();
    return status;
}

int languages(const QStringList& args)
{
    QString folder;
    QString select;
    for (int i = 0; i < args.size(); ++i) {
        if (args[i] == QLatin1String("--translations") && i + 1 < args.size())
            folder = args[++i];
        else if (args[i] == QLatin1String("--select") && i + 1 < args.size())
            select = args[++i];
        else
            return usage();
    }
    const ulvo::refptr<VantorStateMap> map = newStateMap();
    const ulvo::refptr<RefcountedStateNode> gui(new RefcountedStateNode(nullptr, "GUI", map.get(), false));
    const ulvo::refptr<VantorLocalization> localization(new VantorLocalization(gui.get(), map.get()));
    if (!folder.isEmpty())
        localization->setTranslationsFolder(folder);
    localization->initializeLocalization();
    const QMap<QString, QString>& table = localization->languages();
    say(QStringLiteral("languages %1").arg(table.size()));
    for (auto it = table.cbegin(); it != table.cend(); ++it)
        say(it.key() + QLatin1Char('\t') + it.value());
    ulvo::refptr<Translator> holder;
    auto* list = translatorOf<StringListTranslator>(map.get(), "/GUI/Localization/SelectLanguage", holder);
    say(QStringLiteral("current %1").arg(list ? list->currentIdx() : -1));
    if (select.isNull())
        return 0;
    const int index = table.keys().indexOf(select);
    if (!list || index < 0) {
        complain(QStringLiteral("there is no language %1").arg(select));
        return 1;
    }
    list->setCurrentIdx(index);
    say(QStringLiteral("Language %1").arg(QSettings().value(QStringLiteral("Language")).toString()));
    return 0;
}

} // namespace

int main(int argc, char** argv)
{
    QGuiApplication application(argc, argv);
    VantorIdentity::publish(&application);
    QStringList args = QCoreApplication::arguments().mid(1);
    const bool verbose = args.removeAll(QStringLiteral("-d")) + args.removeAll(QStringLiteral("--verbose")) > 0;
    if (verbose)
        ulvo::announceLoggingCategories();
    if (args.isEmpty())
        return usage();
    const QString command = args.takeFirst();
    VantorGUI::chooseSceneGraphBackend();
    if (command == QLatin1String("view"))
        return view(args);
    if (command == QLatin1String("scheme"))
        return scheme(args);
    if (command == QLatin1String("skin")) {
        // "-skindir PATH" is read by the skin itself from the command line.
        const int at = args.indexOf(QStringLiteral("-skindir"));
        if (at >= 0)
            args.erase(args.begin() + at, args.begin() + std::min(args.size(), at + 2));
        return args.isEmpty() ? skin() : usage();
    }
    if (command == QLatin1String("splash"))
        return splash(args);
    if (command == QLatin1String("languages"))
        return languages(args);
    return usage();
}
