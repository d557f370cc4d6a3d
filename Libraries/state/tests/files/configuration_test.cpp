#include "statetestsupport.h"

#include "state/files/configuration.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

#include <QSettings>
#include <QTemporaryDir>

using namespace statetest;

namespace
{

struct ConfigurationTest : ::testing::Test {
    ulvo::refptr<StateMap> map = makeMap();
    void set(const char* path, const char* value) { map->registerProperty(path, text(value), true); }
};

} // namespace

TEST_F(ConfigurationTest, SwitchesReadQtTextTruth)
{
    const struct {
        const char* text;
        bool expected;
    } cases[] = { { "False", false }, { "false", false }, { "FALSE", false }, { "0", false }, { "", false },
        { "True", true }, { "no", true }, { "off", true }, { "2", true } };
    for (const auto& c : cases) {
        set("/Configuration/Limiter", c.text);
        EXPECT_EQ(Configuration::hasLimiter(map.get()), c.expected) << c.text;
    }
    EXPECT_FALSE(Configuration::hasRecorder(map.get())); // absent
}

TEST_F(ConfigurationTest, CountsAndPresence)
{
    EXPECT_FALSE(Configuration::overrideSampleRate(map.get()));
    EXPECT_EQ(Configuration::sampleRate(map.get()), 0u);
    set("/Configuration/SampleRate", "fast");
    EXPECT_TRUE(Configuration::overrideSampleRate(map.get()));
    EXPECT_EQ(Configuration::sampleRate(map.get()), 0u);
    set("/Configuration/SampleRate", "48000");
    EXPECT_EQ(Configuration::sampleRate(map.get()), 48000u);
    set("/Configuration/DefaultBufferSize", "512");
    EXPECT_TRUE(Configuration::hasDefaultBufferSize(map.get()));
    EXPECT_TRUE(Configuration::overrideBufferSize(map.get()));
    EXPECT_EQ(Configuration::defaultBufferSize(map.get()), 512u);
    EXPECT_EQ(Configuration::numberOfDecks(map.get()), 0u);
}

TEST_F(ConfigurationTest, EmbeddedIsPlayerOrConsole)
{
    EXPECT_FALSE(Configuration::isEmbedded(map.get()));
    set("/Configuration/Console", "True");
    EXPECT_TRUE(Configuration::isEmbedded(map.get()));
    set("/Configuration/Console", "False");
    set("/Configuration/Player", "True");
    EXPECT_TRUE(Configuration::isEmbedded(map.get()));
}

TEST_F(ConfigurationTest, KeptNameTestsIgnoreLaterChangesButKT09Follows)
{
    set("/Configuration/Name", "KS05");
    EXPECT_TRUE(Configuration::isKS05(map.get()));
    EXPECT_FALSE(Configuration::isKT09(map.get()));
    set("/Configuration/Name", "KT09");
    EXPECT_TRUE(Configuration::isKS05(map.get()));
    EXPECT_TRUE(Configuration::isKT09(map.get()));
    EXPECT_EQ(Configuration::getName(map.get()), "KT09");
}

// Each map keeps its own answers: two configurations side by side in one
// process, asked from several threads at once, and a map without a name.
TEST_F(ConfigurationTest, KeptNameTestsBelongToTheirMap)
{
    set("/Configuration/Name", "KS05");
    const ulvo::refptr<StateMap> padDecks = makeMap();
    padDecks->registerProperty("/Configuration/Name", text("ULVODJ"), true);
    const ulvo::refptr<StateMap> nameless = makeMap();
    std::vector<std::thread> askers;
    std::atomic<int> wrong { 0 };
    for (int t = 0; t < 4; ++t) {
        askers.emplace_back([&] {
            for (int i = 0; i < 200; ++i) {
                const bool right = Configuration::isKS05(map.get()) && !Configuration::isULVODJ(map.get())
                    && Configuration::isULVODJ(padDecks.get()) && !Configuration::isKS05(padDecks.get())
                    && !Configuration::isKS05(nameless.get()) && !Configuration::isULVODJ(nullptr);
                if (!right)
                    ++wrong;
            }
        });
    }
    for (std::thread& asker : askers)
        asker.join();
    EXPECT_EQ(wrong.load(), 0);
    // Kept from the first call: a later name does not change a map's answer.
    padDecks->registerProperty("/Configuration/Name", text("KS05"), true);
    EXPECT_TRUE(Configuration::isULVODJ(padDecks.get()));
    EXPECT_FALSE(Configuration::isKS05(padDecks.get()));
}

TEST_F(ConfigurationTest, NoNameKeepsNoAnswer)
{
    EXPECT_FALSE(Configuration::isULVODJ(map.get())) << "no name yet";
    EXPECT_FALSE(Configuration::isKS05(map.get()));
    set("/Configuration/Name", "ULVODJ");
    EXPECT_TRUE(Configuration::isULVODJ(map.get())) << "the name, once read in, answers";
    EXPECT_FALSE(Configuration::isKS05(map.get()));
}

TEST_F(ConfigurationTest, CrashHandlingDefaultsWhenAbsent)
{
    EXPECT_TRUE(Configuration::autoCrashUpload(map.get()));
    EXPECT_TRUE(Configuration::redirectCrashpadLogOutput(map.get()));
    EXPECT_TRUE(Configuration::retryFailedCrashReportUploadOnStartup(map.get()));
    EXPECT_FALSE(Configuration::limitUploadRate(map.get()));
    set("/CrashHandling/AutoUpload", "False");
    EXPECT_FALSE(Configuration::autoCrashUpload(map.get()));
}

TEST_F(ConfigurationTest, DeviceSerialPatternDefaultsToAnyFourHexDigits)
{
    EXPECT_EQ(Configuration::deviceSerialTemplateArgument(map.get()), "[0-9A-F]{4}");
    set("/Configuration/DeviceSerialTemplateArgument", "12AB");
    EXPECT_EQ(Configuration::deviceSerialTemplateArgument(map.get()), "12AB");
}

TEST_F(ConfigurationTest, UploadUrlComesFromConfigurationThenDeploymentSettings)
{
    QTemporaryDir settingsDir;
    QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, settingsDir.path());
    EXPECT_EQ(Configuration::crashFileUploadUrl(map.get(), "unknown"), QString());
    const QString shipped = Configuration::crashFileUploadUrl(map.get(), "solvane");
    EXPECT_TRUE(shipped.startsWith("https://"));
    EXPECT_TRUE(shipped.endsWith("/api/1388643/minidump/?sentry_key=a0e4c1b97f3d28e6a5c0b1f49d7e3a82"));
    {
        QSettings settings;
        settings.setValue("CrashHandling/UploadUrl/solvane", "https://127.0.0.1:9/upload");
    }
    EXPECT_EQ(Configuration::crashFileUploadUrl(map.get(), "solvane"), "https://127.0.0.1:9/upload");
    set("/CrashHandling/UploadUrl/solvane", "https://example.invalid/x?key=1");
    EXPECT_EQ(Configuration::crashFileUploadUrl(map.get(), "solvane"), "https://example.invalid/x?key=1");
}

TEST_F(ConfigurationTest, UploadUrlsAreMaskedInThePropertyDump)
{
    set("/CrashHandling/UploadUrl/solvane", "https://example.invalid/x?key=secret123");
    set("/Configuration/Name", "KS05");
    QTemporaryDir dir;
    const QString file = dir.filePath("dump.txt");
    map->dumpPropertyMap(file);
    QFile in(file);
    ASSERT_TRUE(in.open(QIODevice::ReadOnly));
    const QString dump = QString::fromUtf8(in.readAll());
    EXPECT_FALSE(dump.contains("secret123"));
    EXPECT_TRUE(dump.contains("/CrashHandling/UploadUrl/solvane"));
    EXPECT_TRUE(dump.contains("KS05"));
}
