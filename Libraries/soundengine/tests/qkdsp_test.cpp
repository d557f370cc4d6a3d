#include "soundengine/framework/qkdsp.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace
{

struct Notification {
    qkDSP* dsp;
    int code;
    int index;
    float value;
};

class RecordingObserver : public qkObserver
{
public:
    void notify(qkDSP* dsp, int code, int index, float value, const void*, int) override
    {
        received.push_back({ dsp, code, index, value });
    }
    std::vector<Notification> received;
};

const qkParameterTypeOnOff kOnOff;
const qkParameterTypeInt kSemitones(-2, 2, "st");

std::string text(void (qkParameterType::*write)(char*, float) const, const qkParameterType& type, float value)
{
    char buffer[kParameterTextSize];
    (type.*write)(buffer, value);
    return buffer;
}

std::unique_ptr<qkDSP> twoParameters()
{
    return std::make_unique<qkDSP>(std::vector<qkParameterInfo> {
        { "Power", 1.0f, &kOnOff },
        { "Pitch", 0.5f, &kSemitones },
    });
}

} // namespace

TEST(ParameterType, SteppedTypesMapIntegersEvenlyOverTheUnitRange)
{
    EXPECT_EQ(kSemitones.numSteps(), 4);
    EXPECT_EQ(kSemitones.getMin(), -2);
    EXPECT_EQ(kSemitones.value2int(1.0f), 2);
    EXPECT_EQ(kSemitones.value2int(0.0f), -2);
    EXPECT_EQ(kSemitones.value2int(0.74f), 1);
    EXPECT_FLOAT_EQ(kSemitones.int2value(1), 0.75f);
    EXPECT_FLOAT_EQ(kSemitones.int2value(7), 1.0f);
    EXPECT_EQ(text(&qkParameterType::value2string, kSemitones, 0.25f), "-1");
    EXPECT_EQ(text(&qkParameterType::units2string, kSemitones, 0.25f), "st");

    EXPECT_EQ(text(&qkParameterType::value2string, kOnOff, 0.7f), "On");
    EXPECT_EQ(kOnOff.value2int(0.7f), 1);

    const qkParameterTypeString modes({ "Low", "Mid", "High" });
    int count = 0;
    const char* const* items = modes.getItemText(count);
    ASSERT_EQ(count, 3);
    EXPECT_STREQ(items[2], "High");
    EXPECT_EQ(text(&qkParameterType::value2string, modes, 0.5f), "Mid");

    const qkParameterType continuous;
    EXPECT_EQ(continuous.numSteps(), 0);
    EXPECT_EQ(continuous.value2int(0.8f), 0);
    EXPECT_EQ(continuous.int2value(3), 0.0f);
}

TEST(ParameterType, FloatTypeShowsItsDisplayRangeWithTheFormatsDecimals)
{
    const qkParameterTypeFloat cutoff(20.0f, 20020.0f, "%.1f", "Hz");
    EXPECT_EQ(text(&qkParameterType::value2string, cutoff, 0.5f), "10020.0");
    EXPECT_EQ(text(&qkParameterType::units2string, cutoff, 0.5f), "Hz");
    EXPECT_STREQ(cutoff.getFormatString(), "%.1f");

    // A format is read for its decimals only: conversions in it never reach printf.
    const qkParameterTypeFloat hostile(0.0f, 1.0f, "%s%s%n", "");
    EXPECT_EQ(text(&qkParameterType::value2string, hostile, 1.0f), "1");

    EXPECT_EQ(qkFormatDecimals("%.3f"), 3);
    EXPECT_EQ(qkFormatDecimals("%f"), 0);
    EXPECT_EQ(qkFormatDecimals("%d"), -1);
    EXPECT_EQ(qkFormatDecimals(nullptr), -1);
}

TEST(Dsp, SettingAParameterStoresItAndNotifiesCodeOne)
{
    RecordingObserver observer; // outlives the object, which tells it when it goes
    auto dsp = twoParameters();
    ASSERT_TRUE(dsp->addObserver(&observer));
    EXPECT_FLOAT_EQ(dsp->getParameter(0), 1.0f);

    dsp->setParameter(1, 0.75f);
    dsp->setParameter(1, 3.0f); // clamped
    dsp->setParameter(1, std::nanf("")); // refused
    dsp->setParameter(9, 0.5f); // no such parameter

    ASSERT_EQ(observer.received.size(), 2u);
    EXPECT_EQ(observer.received[0].code, qkObserver::kParameterSet);
    EXPECT_EQ(observer.received[0].index, 1);
    EXPECT_FLOAT_EQ(observer.received[0].value, 0.75f);
    EXPECT_FLOAT_EQ(observer.received[1].value, 1.0f);
    EXPECT_EQ(dsp->getParameterInfo(9), nullptr);
    EXPECT_EQ(dsp->getParameterInfo(1)->type, &kSemitones);
    long size = 7;
    EXPECT_EQ(dsp->getData(1, size), nullptr);
    EXPECT_EQ(size, 0);
}

TEST(Dsp, ChangesMadeOnTheAudioThreadAreDeliveredByIdle)
{
    RecordingObserver observer;
    auto dsp = twoParameters();
    dsp->addObserver(&observer);

    std::thread audio([&dsp] {
        for (int i = 0; i <= 100; ++i)
            dsp->changeParameterByItself(1, static_cast<float>(i) / 100.0f);
    });
    audio.join();
    EXPECT_TRUE(observer.received.empty());

    dsp->idle();
    ASSERT_EQ(observer.received.size(), 1u);
    EXPECT_EQ(observer.received[0].code, qkObserver::kParameterChanged);
    EXPECT_EQ(observer.received[0].index, 1);
    EXPECT_FLOAT_EQ(observer.received[0].value, 1.0f);

    dsp->idle();
    EXPECT_EQ(observer.received.size(), 1u);
}

TEST(Dsp, AnyNumberOfObserversRegisterOnceEach)
{
    std::vector<RecordingObserver> observers(12);
    auto dsp = twoParameters();
    for (RecordingObserver& observer : observers)
        EXPECT_TRUE(dsp->addObserver(&observer));
    EXPECT_TRUE(dsp->addObserver(&observers[0]));
    EXPECT_FALSE(dsp->addObserver(nullptr));

    dsp->removeObserver(&observers[3]);
    dsp->setParameter(0, 0.0f);
    EXPECT_EQ(observers[0].received.size(), 1u);
    EXPECT_EQ(observers.back().received.size(), 1u);
    EXPECT_TRUE(observers[3].received.empty());
}

TEST(DspProxy, ForwardsItsObjectsNotificationsAndForgetsItWhenItGoes)
{
    RecordingObserver observer;
    qkDSPProxy proxy;
    auto first = twoParameters();
    auto second = twoParameters();
    proxy.setObserver(&observer);
    proxy.setDSP(first.get());

    first->setParameter(0, 0.0f);
    proxy.setDSP(second.get());
    first->setParameter(0, 1.0f); // no longer followed
    second->setParameter(1, 0.25f);
    ASSERT_EQ(observer.received.size(), 2u);
    EXPECT_EQ(observer.received[0].dsp, first.get());
    EXPECT_EQ(observer.received[1].dsp, second.get());

    qkDSP* gone = second.get();
    second.reset();
    ASSERT_EQ(observer.received.size(), 3u);
    EXPECT_EQ(observer.received[2].dsp, gone);
    EXPECT_EQ(observer.received[2].code, qkObserver::kObjectGone);
    EXPECT_EQ(proxy.dsp(), nullptr);
}
