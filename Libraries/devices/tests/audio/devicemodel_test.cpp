// The device model: the information map, the observer channels and what an
// enumerator answers when it offers no defaults, descriptions or devices.
#include "devices/ulvodevice.h"
#include "devices/ulvonullaudiodevice.h"

#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <string>
#include <thread>
#include <vector>

namespace
{

enum class Ping : int { kOne = 1, kTwo = 2 };

class Recorder : public ulvoObserver<Ping>
{
public:
    void notifyObserver(Ping event, ulvoObservable<Ping>* source) override
    {
        events.push_back(event);
        sources.push_back(source);
        if (onNotify)
            onNotify();
    }
    std::vector<Ping> events;
    std::vector<ulvoObservable<Ping>*> sources;
    std::function<void()> onNotify;
};

// An enumerator that lists nothing and keeps to the defaults of the base.
class BareEnumerator : public ulvoDeviceEnumerator
{
public:
    void prepareDestruction() override { }
    std::vector<ulvo::refptr<ulvoDevice>> devices() const override { return {}; }
    Type type() const override { return kMidi; }
};

} // namespace

TEST(DeviceModel, TheInformationMapHoldsWhatTheDeviceStored)
{
    const ulvo::refptr<ulvoNullAudioDevice> device(new ulvoNullAudioDevice());
    EXPECT_FALSE(device->deviceInfo("never stored").has_value());
    const std::any subsystem = device->deviceInfo("SUBSYSTEM");
    ASSERT_TRUE(subsystem.has_value());
    EXPECT_EQ(std::any_cast<std::string>(subsystem), "Null");
}

TEST(DeviceModel, DeviceTypesTellAudioFromMidi)
{
    EXPECT_EQ(ulvoDevice::kAudioIn, 0);
    EXPECT_EQ(ulvoDevice::kAudioOut, 1);
    EXPECT_EQ(ulvoDevice::kMidiIn, 2);
    EXPECT_EQ(ulvoDevice::kMidiOut, 3);
    const ulvo::refptr<ulvoNullAudioDevice> device(new ulvoNullAudioDevice());
    EXPECT_EQ(device->deviceType(), ulvoDevice::kAudioOut);
    EXPECT_TRUE(device->isAudioDevice());
    EXPECT_EQ(kDefaultInputDeviceChanged, 2);
    EXPECT_EQ(kDefaultOutputDeviceChanged, 3);
    EXPECT_EQ(kAudioDevicesChanged, 4);
    EXPECT_EQ(kMidiDeviceListChanged, 6);
    EXPECT_EQ(kMidiDeviceListWillChange, 7);
}

TEST(ObserverChannel, NotificationsReachEveryRegistrationInOrder)
{
    struct Case {
        const char* what;
        int registrationsOfFirst;
        bool removeFirst;
        std::size_t expectedFirst;
        std::size_t expectedSecond;
    };
    const Case cases[] = {
        { "no observers", 0, false, 0, 0 },
        { "registered once", 1, false, 1, 1 },
        { "registered twice is called twice", 2, false, 2, 1 },
        { "removed takes every registration", 2, true, 0, 1 },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ulvoObservable<Ping> subject;
        Recorder first;
        Recorder second;
        for (int i = 0; i < c.registrationsOfFirst; ++i)
            subject.addObserver(&first);
        if (c.expectedSecond > 0)
            subject.addObserver(&second);
        if (c.removeFirst)
            subject.removeObserver(&first);
        subject.notifyObservers(Ping::kTwo);
        EXPECT_EQ(first.events.size(), c.expectedFirst);
        EXPECT_EQ(second.events.size(), c.expectedSecond);
        for (ulvoObservable<Ping>* source : first.sources)
            EXPECT_EQ(source, &subject);
    }
}

TEST(ObserverChannel, AnObserverMayChangeTheListWhileItIsCalled)
{
    ulvoObservable<Ping> subject;
    Recorder late;
    Recorder leaving;
    Recorder changer;
    changer.onNotify = [&] {
        subject.removeObserver(&leaving);
        subject.addObserver(&late);
        subject.removeObserver(&changer);
    };
    subject.addObserver(&changer);
    subject.addObserver(&leaving);
    subject.notifyObservers(Ping::kOne);
    // The removed observer is not called; the added one from the next round on.
    EXPECT_TRUE(leaving.events.empty());
    EXPECT_TRUE(late.events.empty());
    subject.notifyObservers(Ping::kTwo);
    EXPECT_EQ(changer.events.size(), 1u);
    ASSERT_EQ(late.events.size(), 1u);
    EXPECT_EQ(late.events.front(), Ping::kTwo);
    EXPECT_EQ(subject.observerCount(), 1u);
}

TEST(ObserverChannel, NotificationsFromTwoThreadsAreSerialised)
{
    ulvoObservable<Ping> subject;
    std::atomic<int> inside { 0 };
    std::atomic<bool> overlapped { false };
    std::atomic<int> calls { 0 };
    class Counter : public ulvoObserver<Ping>
    {
    public:
        Counter(std::atomic<int>& inside, std::atomic<bool>& overlapped, std::atomic<int>& calls)
            : m_inside(inside)
            , m_overlapped(overlapped)
            , m_calls(calls)
        {
        }
        void notifyObserver(Ping, ulvoObservable<Ping>*) override
        {
            if (m_inside.fetch_add(1) != 0)
                m_overlapped = true;
            ++m_calls;
            m_inside.fetch_sub(1);
        }

    private:
        std::atomic<int>& m_inside;
        std::atomic<bool>& m_overlapped;
        std::atomic<int>& m_calls;
    } counter(inside, overlapped, calls);
    subject.addObserver(&counter);
    std::thread other([&] {
        for (int i = 0; i < 2000; ++i)
            subject.notifyObservers(Ping::kOne);
    });
    for (int i = 0; i < 2000; ++i)
        subject.notifyObservers(Ping::kTwo);
    other.join();
    EXPECT_FALSE(overlapped.load());
    EXPECT_EQ(calls.load(), 4000);
}

TEST(DeviceEnumerator, WithoutSupportDefaultsDescriptionsAndDevicesAreNull)
{
    const ulvo::refptr<BareEnumerator> enumerator(new BareEnumerator());
    for (ulvoDevice::Type type :
        { ulvoDevice::kAudioIn, ulvoDevice::kAudioOut, ulvoDevice::kMidiIn, ulvoDevice::kMidiOut })
        EXPECT_EQ(enumerator->getDefaultDevice(type), nullptr);
    EXPECT_EQ(enumerator->deviceInfo("Midi::In::Port"), nullptr);
    EXPECT_FALSE(enumerator->createDevice("Midi::Out::Port"));
}
