// racktool: the engine's effect racks and risers as the program builds them.
//   racktool [--presets DIR] CMD...
// builds a state map with "/Configuration/Riser" and "/Configuration/FxBanks"
// on (and DIR as the riser preset folder), the engine's mixer, risers and
// racks over the null audio device (offline: a few blocks are rendered once
// everything is built), then runs the commands in order:
//   set PATH TEXT   gives the property at PATH the value whose text is TEXT
//                   (two-state, list and text properties);
//   get PATH        prints "PATH=TEXT", with " locked" when it is not editable;
//   target PATH     prints the target of the redirect at PATH, or "-";
//   midi            prints each message the riser parts took since the last
//                   midi as "N b0 b1 b2 b3" (N the riser, bytes in lower-case
//                   hexadecimal);
//   presets         prints the riser presets, one a line.
// Standard output holds only the results; warnings go to standard error. The
// exit status is 1 when a command could not be done, 2 for a bad command line.
#include "engine/mixer/mainchannelcontrol.h"
#include "engine/mixer/mixercontrol.h"
#include "engine/preferences/locationcontrol.h"
#include "engine/racks/riserfxcontrol.h"
#include "engine/vantorengine.h"

#include "devices/ulvonullaudiodevice.h"

#include "soundengine/framework/zqlog.h"
#include "soundengine/parts/riser/djriser.h"

#include "state/redirectproperty.h"
#include "state/statemap.h"
#include "state/translator.h"
#include "state/translators/externalcontrollertranslator.h"
#include "state/translators/stringlisttranslator.h"
#include "state/translators/stringtranslator.h"
#include "state/translators/twostatetranslator.h"

#include <QCoreApplication>
#include <QStringList>

#include <cstdio>

namespace
{

// Hands the null device's blocks to the engine.
class EngineCallback : public ulvoDeviceCallback
{
public:
    explicit EngineCallback(VantorEngine* engine)
        : m_engine(engine)
    {
    }
    void audio(ulvoAudioDevice*, int, float**, int outputs, float** buffers, int frames) override
    {
        if (outputs >= 2)
            m_engine->audio(buffers, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, frames);
    }
    void midi(ulvoMidiInDevice*, int, ulvoMidiMessage*) override { }

private:
    VantorEngine* const m_engine;
};

void printLine(const QString& line)
{
    std::fputs(line.toUtf8().constData(), stdout);
    std::fputc('\n', stdout);
}

void warn(const QString& line)
{
    std::fputs(("racktool: " + line + "\n").toUtf8().constData(), stderr);
}

class Tool
{
public:
    explicit Tool(const QString& presets)
        : m_map(new StateMap(new TranslatorFactory, nullptr, true))
    {
        m_map->captureIdleThreadId();
        for (const char* key : { "/Configuration/Riser", "/Configuration/FxBanks" })
            m_map->registerProperty(key, StringTranslator::createInitialState("True", false), true);
        if (!presets.isNull())
            m_map->registerProperty(RiserFXControl::kPresetFolderPath,
                StringTranslator::createInitialState(presets.toStdString(), false), true);
        m_client = ulvo::refptr<RefcountedStateNode>(new RefcountedStateNode(nullptr, "Client", m_map.get(), false));
        m_locations = ulvo::refptr<LocationControl>(new LocationControl(m_client.get(), m_map.get()));
        m_client->addChildNode(m_locations.get());
        m_locations->setBasePath(QCoreApplication::applicationDirPath());
        m_engine = ulvo::refptr<VantorEngine>(new VantorEngine(m_map.get(), nullptr, nullptr, m_locations.get()));
        m_engine->initEngine(nullptr, nullptr, nullptr, nullptr);
        m_callback = std::make_unique<EngineCallback>(m_engine.get());
        m_device.setCallback(m_callback.get());
        m_rendered = m_device.start() && m_device.renderOffline(4);
        if (!m_rendered)
            warn(QStringLiteral("the null device did not render"));
    }
    ~Tool()
    {
        m_device.stop();
        m_device.setCallback(nullptr);
    }
    Tool(const Tool&) = delete;
    Tool& operator=(const Tool&) = delete;

    bool set(const std::string& path, const QString& text)
    {
        const ulvo::refptr<Translator> translator = translatorAt(path);
        if (!translator)
            return false;
        if (auto* twoState = qobject_cast<TwoStateTranslator*>(translator.get())) {
            for (const bool state : { false, true }) {
                if (twoState->stringForState(state) == text) {
                    twoState->toggle(state);
                    return true;
                }
            }
        } else if (auto* list = qobject_cast<StringListTranslator*>(translator.get())) {
            const int index = static_cast<int>(list->getQStringList().indexOf(text));
            if (index >= 0) {
                list->setCurrentIdx(index);
                return true;
            }
        } else if (auto* string = qobject_cast<StringTranslator*>(translator.get())) {
            string->setString(text);
            return true;
        }
        warn(QStringLiteral("%1 has no value \"%2\"").arg(QString::fromStdString(path), text));
        return false;
    }

    bool get(const std::string& path)
    {
        const ulvo::refptr<Translator> translator = translatorAt(path);
        if (!translator)
            return false;
        const auto* controller = dynamic_cast<const ExternalControllerTranslator*>(translator.get());
        const bool locked = controller && !controller->editable();
        printLine(QString::fromStdString(path) + "=" + translator->string() + (locked ? " locked" : ""));
        return true;
    }

    bool target(const std::string& path)
    {
        const ulvo::refptr<Property> property = m_map->findProperty(path);
        auto* redirect = dynamic_cast<RedirectProperty*>(property.get());
        if (!redirect) {
            warn(QStringLiteral("no redirect at %1").arg(QString::fromStdString(path)));
            return false;
        }
        const ulvo::refptr<Property> to = redirect->target();
        const auto* chained = dynamic_cast<const RedirectProperty*>(to.get());
        printLine(!to ? QStringLiteral("-") : QString::fromStdString(chained ? chained->realPath() : to->path()));
        return true;
    }

    void midi()
    {
        MainChannelControl* main = m_engine->mixer() ? m_engine->mixer()->mainChannel() : nullptr;
        for (int r = 0; main && r < MainChannelControl::kRisers; ++r) {
            RiserFXControl* control = main->riserControl(r);
            auto* part = control ? dynamic_cast<DJRiser*>(control->riserPart()) : nullptr;
            if (!part)
                continue;
            for (const qkMidiMessage& m : part->takeQueuedMidi())
                printLine(QString::asprintf("%d %02x %02x %02x %02x", r + 1, m[0], m[1], m[2], m[3]));
        }
    }

    bool presets()
    {
        MainChannelControl* main = m_engine->mixer() ? m_engine->mixer()->mainChannel() : nullptr;
        RiserFXControl* control = main ? main->riserControl(0) : nullptr;
        if (!control)
            return false;
        for (const QString& name : control->presetNames())
            printLine(name);
        return true;
    }

    // Whether the engine rendered its first blocks on the null device.
    bool rendered() const { return m_rendered; }

private:
    ulvo::refptr<Translator> translatorAt(const std::string& path)
    {
        const ulvo::refptr<Property> property = m_map->findProperty(path);
        ulvo::refptr<Translator> translator = property ? property->translator() : ulvo::refptr<Translator>();
        if (!translator)
            warn(QStringLiteral("no value at %1").arg(QString::fromStdString(path)));
        return translator;
    }

    ulvo::refptr<StateMap> m_map;
    ulvo::refptr<RefcountedStateNode> m_client;
    ulvo::refptr<LocationControl> m_locations;
    ulvo::refptr<VantorEngine> m_engine;
    ulvoNullAudioDevice m_device { ulvoNullAudioDevice::kDefaultName, 2, 0, true };
    std::unique_ptr<EngineCallback> m_callback;
    bool m_rendered = false;
};

int usage()
{
    std::fputs(
        "usage: racktool [--presets DIR] (set PATH TEXT | get PATH | target PATH | midi | presets)...\n", stderr);
    return 2;
}

// The engine's own log joins the warnings: standard output holds only results.
void logToStandardError(const char* text)
{
    std::fprintf(stderr, "[Zq] %s\n", text ? text : "");
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    ZqLOGDestination(&logToStandardError);
    QStringList args = app.arguments().mid(1);
    QString presets;
    if (!args.isEmpty() && args.first() == QLatin1String("--presets")) {
        if (args.size() < 2)
            return usage();
        presets = args.at(1);
        args = args.mid(2);
    }
    // The command line is checked whole before anything is built.
    for (int i = 0; i < args.size(); ++i) {
        const QString& command = args.at(i);
        const int operands = command == QLatin1String("set")                            ? 2
            : (command == QLatin1String("get") || command == QLatin1String("target"))   ? 1
            : (command == QLatin1String("midi") || command == QLatin1String("presets")) ? 0
                                                                                        : -1;
        if (operands < 0 || i + operands >= args.size() + (operands == 0 ? 1 : 0))
            return usage();
        i += operands;
    }
    Tool tool(presets);
    bool ok = true;
    for (int i = 0; i < args.size(); ++i) {
        const QString& command = args.at(i);
        if (command == QLatin1String("set")) {
            ok = tool.set(args.at(i + 1).toStdString(), args.at(i + 2)) && ok;
            i += 2;
        } else if (command == QLatin1String("get")) {
            ok = tool.get(args.at(++i).toStdString()) && ok;
        } else if (command == QLatin1String("target")) {
            ok = tool.target(args.at(++i).toStdString()) && ok;
        } else if (command == QLatin1String("midi")) {
            tool.midi();
        } else {
            ok = tool.presets() && ok;
        }
    }
    std::fflush(stdout);
    return ok && tool.rendered() ? 0 : 1;
}
