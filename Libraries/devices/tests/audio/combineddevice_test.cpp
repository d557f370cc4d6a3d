// The combined device: the base over null devices, and the Linux combination
// of an input and an output (one device, a duplex stream of two devices of
// one API, a refusal across APIs).
#include "audio/rtaudiodevicesetup.h"

#include "devices/linux/linuxcombineddevice.h"
#include "devices/linux/rtaudiodevice.h"
#include "devices/ulvocombineddevice.h"
#include "devices/ulvonullaudiodevice.h"

#include "testsupport/logcapture.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

namespace
{

using Values = std::vector<unsigned>;

class SilentCallback : public ulvoDeviceCallback
{
public:
    void audio(ulvoAudioDevice*, int, float**, int, float**, int) override { ++calls; }
    void midi(ulvoMidiInDevice*, int, ulvoMidiMessage*) override { }
    int calls = 0;
};

// The base with the offer of its first device, as a platform class supplies it.
class FirstDeviceCombination : public ulvoCombinedDevice
{
public:
    using ulvoCombinedDevice::ulvoCombinedDevice;
    Values supportedSampleRates() const override { return first() ? first()->supportedSampleRates() : Values(); }
    Values supportedBufferSizes() const override { return first() ? first()->supportedBufferSizes() : Values(); }
    std::size_t size() const { return devices().size(); }

private:
    const ulvoAudioDevice* first() const
    {
        return devices().empty() ? nullptr : dynamic_cast<const ulvoAudioDevice*>(devices().front().get());
    }
};

ulvo::refptr<ulvoNullAudioDevice> nullDevice(SilentCallback& callback, const char* name = "Null Output")
{
    ulvo::refptr<ulvoNullAudioDevice> device(new ulvoNullAudioDevice(name, 2, 0, true));
    device->setCallback(&callback);
    return device;
}

// Whether the device ran on since the capture began (start() clears the ring).
bool ranOn(const ulvo::refptr<ulvoNullAudioDevice>& device)
{
    const std::vector<std::vector<float>> captured = device->capturedOutput();
    return !captured.empty() && !captured.front().empty();
}

// An RtAudio device of the ALSA API that is not present (it cannot start),
// enough for what is decided before a stream opens.
ulvo::refptr<RtAudioDevice> absentAlsaDevice(const std::string& name, int outputs, int inputs, Values rates)
{
    ulvoAudio::RtAudioDeviceSetup setup;
    setup.api = RtAudio::LINUX_ALSA;
    if (outputs > 0)
        setup.output = std::make_shared<ulvoAudio::RtAudioBinding>(ulvoAudio::RtAudioBinding { name, -1, outputs, 0 });
    if (inputs > 0)
        setup.input = std::make_shared<ulvoAudio::RtAudioBinding>(ulvoAudio::RtAudioBinding { name, -1, inputs, 0 });
    setup.sampleRates = std::move(rates);
    setup.bufferSizes = { 64, 128, 256, 512 };
    return ulvo::refptr<RtAudioDevice>(new RtAudioDevice(setup));
}

} // namespace

TEST(CombinedDevice, WithoutMasterItReportsTheDefaults)
{
    SilentCallback callback;
    const ulvo::refptr<FirstDeviceCombination> combined(new FirstDeviceCombination(&callback));
    EXPECT_EQ(combined->sampleRate(), 44100u);
    EXPECT_EQ(combined->upsamplingRate(), 44100u);
    EXPECT_EQ(combined->bufferSize(), 512u);
    EXPECT_FALSE(combined->hasControlPanel());
    EXPECT_FALSE(combined->started());
    EXPECT_TRUE(combined->start());
    EXPECT_TRUE(combined->started());
    combined->stop();
    EXPECT_FALSE(combined->started());
}

TEST(CombinedDevice, SettingsGoToItsDevicesOnlyWhenOffered)
{
    struct Case {
        const char* what;
        bool rate;
        unsigned value;
        bool answer;
        unsigned afterwards;
        bool restarted;
    };
    const Case cases[] = {
        { "an offered rate restarts at it", true, 48000, true, 48000, true },
        { "the current rate changes nothing", true, 44100, true, 44100, false },
        { "a rate not offered changes nothing", true, 50000, false, 44100, false },
        { "an offered size restarts at it", false, 128, true, 128, true },
        { "the current size changes nothing", false, 512, true, 512, false },
        { "a size not offered changes nothing", false, 100, false, 512, false },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        SilentCallback callback;
        const ulvo::refptr<FirstDeviceCombination> combined(new FirstDeviceCombination(&callback));
        const ulvo::refptr<ulvoNullAudioDevice> device = nullDevice(callback);
        ASSERT_TRUE(device->setCaptureFrames(64));
        ASSERT_TRUE(combined->addDevice(device.get(), true));
        ASSERT_TRUE(combined->start());
        ASSERT_TRUE(device->renderOffline(1));
        testsupport::LogCapture log;
        EXPECT_EQ(c.rate ? combined->setSampleRate(c.value) : combined->setBufferSize(c.value), c.answer);
        EXPECT_EQ(c.rate ? combined->sampleRate() : combined->bufferSize(), c.afterwards);
        EXPECT_EQ(c.rate ? device->sampleRate() : device->bufferSize(), c.afterwards);
        EXPECT_TRUE(combined->started());
        EXPECT_TRUE(device->isRunning());
        EXPECT_EQ(ranOn(device), !c.restarted);
        // The combination checks the offer itself: the device is never asked.
        EXPECT_FALSE(log.contains(QStringLiteral("FAILED")));
    }
}

TEST(CombinedDevice, MembershipOfTheBase)
{
    SilentCallback callback;
    const ulvo::refptr<FirstDeviceCombination> combined(new FirstDeviceCombination(&callback));
    const ulvo::refptr<ulvoNullAudioDevice> first = nullDevice(callback, "First");
    const ulvo::refptr<ulvoNullAudioDevice> second = nullDevice(callback, "Second");

    EXPECT_TRUE(combined->addDevice(first.get(), false));
    EXPECT_FALSE(combined->masterDevice());
    EXPECT_EQ(combined->sampleRate(), 44100u);
    // Already held: false, but it still becomes the master.
    EXPECT_FALSE(combined->addDevice(first.get(), true));
    EXPECT_EQ(combined->masterDevice().get(), first.get());
    EXPECT_EQ(first->observerCount(), 1u);

    // A second device replaces the first in the list; a started combination
    // runs on with it.
    ASSERT_TRUE(combined->start());
    EXPECT_TRUE(combined->addDevice(second.get(), true));
    EXPECT_EQ(combined->size(), 1u);
    EXPECT_TRUE(combined->containsDevice(second.get()));
    EXPECT_FALSE(combined->containsDevice(first.get()));
    EXPECT_FALSE(first->isRunning());
    EXPECT_TRUE(second->isRunning());
    EXPECT_EQ(first->observerCount(), 0u);
    ASSERT_EQ(combined->outputDevices().size(), 1u);
    EXPECT_TRUE(combined->inputDevices().empty());

    EXPECT_FALSE(combined->removeDevice(first.get()));
    EXPECT_TRUE(combined->removeDevice(second.get()));
    EXPECT_FALSE(combined->masterDevice());
    EXPECT_EQ(second->observerCount(), 0u);
    EXPECT_EQ(combined->bufferSize(), 512u);
}

TEST(CombinedDevice, UpsamplingIsNotOffered)
{
    SilentCallback callback;
    const ulvo::refptr<FirstDeviceCombination> combined(new FirstDeviceCombination(&callback));
    const ulvo::refptr<ulvoNullAudioDevice> device = nullDevice(callback);
    ASSERT_TRUE(combined->addDevice(device.get(), true));
    EXPECT_TRUE(combined->supportedUpsamplingRates().empty());
    for (unsigned rate : { 0u, 44100u, 48000u, 96000u })
        EXPECT_FALSE(combined->isSupportedUpsamplingRate(rate));
    EXPECT_FALSE(combined->setUpsamplingRate(48000));
    EXPECT_FALSE(combined->setMasterDevice(device.get()));
}

TEST(CombinedDevice, DestructionStopsAndForgetsItsDevices)
{
    SilentCallback callback;
    const ulvo::refptr<ulvoNullAudioDevice> device = nullDevice(callback);
    {
        // Without a collector running, the last release destroys at once.
        ulvo::refptr<LinuxCombinedDevice> combined(new LinuxCombinedDevice(&callback));
        ASSERT_TRUE(combined->addDevice(device.get(), true));
        ASSERT_TRUE(combined->start());
        EXPECT_GE(device->observerCount(), 1u);
        EXPECT_TRUE(device->isRunning());
        combined.reset();
    }
    EXPECT_FALSE(device->isRunning());
    EXPECT_EQ(device->observerCount(), 0u);
}

TEST(LinuxCombinedDevice, OneOutputDeviceMakesTheWhole)
{
    SilentCallback callback;
    const ulvo::refptr<LinuxCombinedDevice> combined(new LinuxCombinedDevice(&callback));
    EXPECT_TRUE(combined->supportedSampleRates().empty());
    const ulvo::refptr<ulvoNullAudioDevice> device(new ulvoNullAudioDevice("Null Output", 2, 0, true));
    device->setIsDefaultDevice(true);
    ASSERT_TRUE(combined->addDevice(device.get(), true));
    EXPECT_EQ(device->callback(), &callback);
    EXPECT_EQ(combined->supportedSampleRates(), (Values { 44100, 48000, 96000 }));
    EXPECT_EQ(combined->supportedBufferSizes().front(), 32u);
    EXPECT_EQ(combined->getDefaultDevice(ulvoDevice::kAudioOut), device.get());
    EXPECT_EQ(combined->getDefaultDevice(ulvoDevice::kAudioIn), nullptr);
    // The device already chosen: false, and nothing restarts.
    ASSERT_TRUE(combined->start());
    EXPECT_FALSE(combined->addDevice(device.get(), true));
    EXPECT_TRUE(device->isRunning());
    EXPECT_TRUE(combined->started());
    ASSERT_TRUE(combined->setSampleRate(96000));
    EXPECT_EQ(combined->sampleRate(), 96000u);
    EXPECT_TRUE(device->renderOffline(2));
    EXPECT_EQ(callback.calls, 2);
}

TEST(LinuxCombinedDevice, DevicesOfTwoApisAreRefusedWithAWarning)
{
    SilentCallback callback;
    const ulvo::refptr<LinuxCombinedDevice> combined(new LinuxCombinedDevice(&callback));
    const ulvo::refptr<ulvoNullAudioDevice> output(new ulvoNullAudioDevice("Null Output", 2, 0, true));
    const ulvo::refptr<RtAudioInDevice> input(
        new RtAudioInDevice(absentAlsaDevice("USB Microphone", 0, 1, { 44100, 48000 })));
    ASSERT_TRUE(combined->addDevice(output.get(), true));
    testsupport::LogCapture log;
    EXPECT_FALSE(combined->addDevice(input.get(), false));
    EXPECT_TRUE(log.contains(QStringLiteral("USB Microphone (alsa)"))) << log.captured().join('\n').toStdString();
    EXPECT_TRUE(log.contains(QStringLiteral("Null Output (null)")));
    EXPECT_FALSE(combined->chosenDevice(ulvoDevice::kAudioIn));
    ASSERT_EQ(combined->outputDevices().size(), 1u);
    EXPECT_EQ(combined->outputDevices().front().get(), static_cast<ulvoDevice*>(output.get()));
    EXPECT_EQ(input->observerCount(), 0u);
}

TEST(LinuxCombinedDevice, InputAndOutputOfOneDeviceRunAsThatDevice)
{
    SilentCallback callback;
    const ulvo::refptr<LinuxCombinedDevice> combined(new LinuxCombinedDevice(&callback));
    const ulvo::refptr<RtAudioDevice> hardware = absentAlsaDevice("Sound Card", 2, 2, { 44100, 48000, 96000 });
    const ulvo::refptr<RtAudioInDevice> input(new RtAudioInDevice(hardware));
    const ulvo::refptr<RtAudioOutDevice> output(new RtAudioOutDevice(hardware));
    EXPECT_EQ(std::any_cast<std::string>(output->deviceInfo("SUBSYSTEM")), "RtAudio");
    output->setIsDefaultDevice(true);
    ASSERT_TRUE(combined->addDevice(output.get(), true));
    ASSERT_TRUE(combined->addDevice(input.get(), false));
    ASSERT_EQ(combined->outputDevices().size(), 1u);
    EXPECT_EQ(combined->outputDevices().front().get(), static_cast<ulvoDevice*>(output.get()));
    EXPECT_EQ(combined->getDefaultDevice(ulvoDevice::kAudioOut), output.get());
    EXPECT_EQ(hardware->callback(), &callback);
    EXPECT_EQ(combined->supportedSampleRates(), (Values { 44100, 48000, 96000 }));
}

TEST(LinuxCombinedDevice, TwoDevicesOfOneApiRunAsOneDuplexStream)
{
    SilentCallback callback;
    const ulvo::refptr<LinuxCombinedDevice> combined(new LinuxCombinedDevice(&callback));
    const ulvo::refptr<RtAudioDevice> speakers = absentAlsaDevice("Speakers", 2, 0, { 44100, 48000, 96000 });
    const ulvo::refptr<RtAudioDevice> microphone = absentAlsaDevice("Microphone", 0, 1, { 16000, 48000, 96000 });
    const ulvo::refptr<RtAudioOutDevice> output(new RtAudioOutDevice(speakers));
    const ulvo::refptr<RtAudioInDevice> input(new RtAudioInDevice(microphone));
    output->setIsDefaultDevice(true);
    ASSERT_TRUE(combined->addDevice(output.get(), true));
    ASSERT_TRUE(combined->addDevice(input.get(), false));
    const std::vector<ulvo::refptr<ulvoDevice>> outputs = combined->outputDevices();
    ASSERT_EQ(outputs.size(), 1u);
    auto* duplex = dynamic_cast<RtAudioDevice*>(outputs.front().get());
    ASSERT_NE(duplex, nullptr);
    EXPECT_NE(duplex, speakers.get());
    EXPECT_EQ(duplex->numberOfOutputChannels(), 2);
    EXPECT_EQ(duplex->numberOfInputChannels(), 1);
    // The rates both offer; the output is the master.
    EXPECT_EQ(combined->supportedSampleRates(), (Values { 48000, 96000 }));
    EXPECT_EQ(combined->masterDevice().get(), static_cast<ulvoDevice*>(output.get()));
    EXPECT_EQ(combined->getDefaultDevice(ulvoDevice::kAudioOut), nullptr);
    EXPECT_EQ(duplex->callback(), &callback);

    // The input of the output's own hardware again: the device alone.
    const ulvo::refptr<RtAudioDevice> card = absentAlsaDevice("Card", 2, 2, { 44100, 48000 });
    const ulvo::refptr<RtAudioOutDevice> cardOut(new RtAudioOutDevice(card));
    const ulvo::refptr<RtAudioInDevice> cardIn(new RtAudioInDevice(card));
    ASSERT_TRUE(combined->addDevice(cardOut.get(), true));
    ASSERT_TRUE(combined->addDevice(cardIn.get(), false));
    ASSERT_EQ(combined->outputDevices().size(), 1u);
    EXPECT_EQ(combined->outputDevices().front().get(), static_cast<ulvoDevice*>(cardOut.get()));
    EXPECT_EQ(output->observerCount(), 0u);
}
