#pragma once
// The effect section as the mixer builds it, over a real state map: the
// nodes "/Engine/Mixer/Fx" with its banks and slots, the deck count from the
// configuration and the preset folders in a temporary folder.

#include "deferringstatemap.h"

#include "engine/effects/vantoreffect.h"
#include "engine/mixer/fxbankcontrol.h"
#include "engine/mixer/fxbankslotcontrol.h"
#include "engine/mixer/fxcontrol.h"
#include "playback/mixer/blocks/channelfxbank.h"

#include "state/files/statedeserializer.h"
#include "state/redirectproperty.h"
#include "state/statemap.h"
#include "state/translator.h"
#include "state/translators/integertranslator.h"
#include "state/translators/normalizedfloattranslator.h"
#include "state/translators/stringlisttranslator.h"
#include "state/translators/stringtranslator.h"
#include "state/translators/twostatetranslator.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

#include <functional>
#include <mutex>
#include <new>
#include <string>
#include <vector>

namespace fxbankstest
{

constexpr const char* kVersion = "2.4.1";
// The common long limit for waits on the file system and other threads.
constexpr int kLongWaitMs = 10000;

template <class T> T* translatorOf(StateMap* map, const std::string& path, ulvo::refptr<Translator>& holder)
{
    const ulvo::refptr<Property> property = map->findProperty(path);
    holder = property ? property->translator() : ulvo::refptr<Translator>();
    return qobject_cast<T*>(holder.get());
}

// Runs the event loop until `done` holds or the long limit passes.
inline bool waitFor(const std::function<bool()>& done, int limitMs = kLongWaitMs)
{
    QElapsedTimer timer;
    timer.start();
    while (!done()) {
        if (timer.elapsed() > limitMs)
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    }
    return true;
}

// Collects the warnings logged while it lives.
class WarningCatcher
{
public:
    WarningCatcher()
    {
        s_current = this;
        m_previous = qInstallMessageHandler(&WarningCatcher::handle);
    }
    ~WarningCatcher()
    {
        qInstallMessageHandler(m_previous);
        s_current = nullptr;
    }
    bool contains(const QString& text) const
    {
        std::lock_guard<std::mutex> guard(m_lock);
        for (const QString& line : m_lines) {
            if (line.contains(text))
                return true;
        }
        return false;
    }
    QStringList lines() const
    {
        std::lock_guard<std::mutex> guard(m_lock);
        return m_lines;
    }

private:
    static void handle(QtMsgType type, const QMessageLogContext&, const QString& text)
    {
        if (s_current && type >= QtWarningMsg) {
            std::lock_guard<std::mutex> guard(s_current->m_lock);
            s_current->m_lines.append(text);
        }
    }
    static inline WarningCatcher* s_current = nullptr;
    QtMessageHandler m_previous = nullptr;
    mutable std::mutex m_lock;
    QStringList m_lines;
};

using statetest::DeferringStateMap;

struct FxRig {
    // `restored`, when given, is an engine state the section is built from
    // (attached as the map's deserializer while the section is built);
    // `before` runs first (files the section should find).
    explicit FxRig(int decks = 2, const QString& restored = {}, const std::function<void(FxRig&)>& before = {},
        bool deferring = false)
        : map(deferring ? new DeferringStateMap : new StateMap(new TranslatorFactory, nullptr, true))
    {
        qApp->setProperty("Version", QString::fromLatin1(kVersion));
        map->captureIdleThreadId();
        map->registerProperty("/Configuration/NumberOfDecks",
            StringTranslator::createInitialState(std::to_string(decks).c_str(), false), true);
        QDir().mkpath(presets());
        QDir().mkpath(bankPresets());
        map->registerProperty("/Client/Locations/FxPresetPath",
            StringTranslator::createInitialState(presets().toStdString(), false), true);
        map->registerProperty("/Client/Locations/FxBankPresetPath",
            StringTranslator::createInitialState(bankPresets().toStdString(), false), true);
        engine->addChildNode(mixer.get());
        if (before)
            before(*this);
        const ulvo::refptr<StateDeSerializer> reader(new StateDeSerializer(map.get(), QString::fromLatin1(kVersion)));
        if (!restored.isEmpty() && reader->setupForReading(reader->rootFromString(restored)))
            map->setStateDeSerializer(reader.get());
        fx = ulvo::refptr<FxControl>(new FxControl(mixer.get(), map.get()));
        mixer->addChildNode(fx.get());
        map->setStateDeSerializer(nullptr);
        // The end of engine start-up: every property announced once.
        if (!restored.isEmpty())
            map->updateObservers();
    }

    QString presets() const { return folder.path() + "/FxPresets"; }
    QString bankPresets() const { return folder.path() + "/FxBankPresets"; }
    FxBankControl* bank(unsigned b = 0) const { return fx->bankControl(b); }
    FxBankSlotControl* slot(unsigned b, unsigned s) const { return bank(b)->slot(s); }
    static std::string bankPath(unsigned b) { return "/Engine/Mixer/Fx/Bank" + std::to_string(b + 1); }
    static std::string slotPath(unsigned b, unsigned s) { return bankPath(b) + "/Slot" + std::to_string(s + 1); }

    QString text(const std::string& path) const
    {
        const ulvo::refptr<Property> property = map->findProperty(path);
        const ulvo::refptr<Translator> translator = property ? property->translator() : ulvo::refptr<Translator>();
        return translator ? translator->string() : QString();
    }
    void setText(const std::string& path, const QString& text) const
    {
        ulvo::refptr<Translator> holder;
        auto* translator = translatorOf<StringTranslator>(map.get(), path, holder);
        ASSERT_NE(translator, nullptr) << path;
        translator->setString(text);
    }
    void setEntry(const std::string& path, const QString& entry) const
    {
        ulvo::refptr<Translator> holder;
        auto* list = translatorOf<StringListTranslator>(map.get(), path, holder);
        ASSERT_NE(list, nullptr) << path;
        list->setString(entry);
    }
    int index(const std::string& path) const
    {
        ulvo::refptr<Translator> holder;
        auto* list = translatorOf<StringListTranslator>(map.get(), path, holder);
        return list ? list->currentIdx() : -1;
    }
    QStringList entries(const std::string& path) const
    {
        ulvo::refptr<Translator> holder;
        auto* list = translatorOf<StringListTranslator>(map.get(), path, holder);
        return list ? list->getQStringList() : QStringList();
    }
    int integer(const std::string& path) const
    {
        ulvo::refptr<Translator> holder;
        auto* number = translatorOf<IntegerTranslator>(map.get(), path, holder);
        return number ? number->getUnnormalized() : -1;
    }
    float number(const std::string& path) const
    {
        ulvo::refptr<Translator> holder;
        auto* number = translatorOf<NormalizedFloatTranslator>(map.get(), path, holder);
        return number ? number->value() : -1.0f;
    }
    void setNumber(const std::string& path, float value) const
    {
        ulvo::refptr<Translator> holder;
        auto* number = translatorOf<NormalizedFloatTranslator>(map.get(), path, holder);
        ASSERT_NE(number, nullptr) << path;
        number->setValue(value);
    }
    bool on(const std::string& path) const
    {
        ulvo::refptr<Translator> holder;
        auto* twoState = translatorOf<TwoStateTranslator>(map.get(), path, holder);
        return twoState && twoState->state();
    }
    void setOn(const std::string& path, bool on) const
    {
        ulvo::refptr<Translator> holder;
        auto* twoState = translatorOf<TwoStateTranslator>(map.get(), path, holder);
        ASSERT_NE(twoState, nullptr) << path;
        twoState->toggle(on);
    }
    // Where a bank-level redirect points ("" for nowhere).
    std::string target(const std::string& path) const
    {
        const ulvo::refptr<Property> property = map->findProperty(path);
        auto* redirect = dynamic_cast<RedirectProperty*>(property.get());
        const ulvo::refptr<Property> to = redirect ? redirect->target() : ulvo::refptr<Property>();
        return to ? to->path() : std::string();
    }
    void idle(int ticks = 1) const
    {
        for (int i = 0; i < ticks; ++i)
            fx->idle();
    }
    void setType(unsigned b, unsigned s, const QString& type) const { setText(slotPath(b, s) + "/DSPType", type); }

    QTemporaryDir folder;
    ulvo::refptr<StateMap> map;
    ulvo::refptr<RefcountedStateNode> engine { new RefcountedStateNode(nullptr, "Engine", map.get(), false) };
    ulvo::refptr<RefcountedStateNode> mixer { new RefcountedStateNode(engine.get(), "Mixer", map.get(), false) };
    ulvo::refptr<FxControl> fx;
};

// An allocation that fails while a restore lays out a node's children: the
// first change to the child list it is added to throws (for a slot, while its
// new effect is being added).
class FailingChildList : public Property::Filter
{
public:
    bool checkStateOperation(StateChannel::MessageType, const State&) override
    {
        if (!m_armed)
            return true;
        m_armed = false;
        throw std::bad_alloc();
    }

private:
    bool m_armed = true;
};

} // namespace fxbankstest
