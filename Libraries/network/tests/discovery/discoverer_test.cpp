#include "network/discovery/discoverer.h"
#include "network/discovery/receiver.h"

#include "testsupport/logcapture.h"
#include "testsupport/tempfolder.h"

#include <gtest/gtest.h>

#include <QSettings>

namespace
{

using namespace ulvoDiscoverer;

TEST(Receiver, PortOverrideFromTheCommandLine)
{
    struct Case {
        QStringList arguments;
        std::optional<quint16> port;
    };
    const Case cases[] = {
        { { "Solvane" }, std::nullopt },
        { { "Solvane", "-discoPort", "4000" }, 4000 },
        { { "Solvane", "-discoPort", "4000", "-discoPort", "5000" }, 4000 },
        { { "Solvane", "-discoPort", "many" }, 51337 },
        { { "Solvane", "-discoPort" }, 51337 },
        { { "Solvane", "-discoport", "4000" }, std::nullopt },
        { { "Solvane", "-discoPort", "70000" }, quint16(70000 & 0xFFFF) },
    };
    for (const Case& c : cases)
        EXPECT_EQ(Receiver::portOverride(c.arguments, 51337), c.port) << qPrintable(c.arguments.join(' '));
}

TEST(Receiver, TheListenPortOfACommandLine)
{
    {
        testsupport::LogCapture log;
        EXPECT_EQ(Receiver::listenPort({ "Solvane" }), Receiver::kDefaultListenPort);
        EXPECT_EQ(Receiver::listenPort({ "Solvane", "-discoPort", "many" }), Receiver::kDefaultListenPort);
        EXPECT_EQ(log.count("Discoverer Port override requested, set to: 51337"), 1) << "only a switch is an override";
    }
    testsupport::LogCapture log;
    EXPECT_EQ(Receiver::listenPort({ "Solvane", "-discoPort", "4000" }), 4000);
    EXPECT_TRUE(log.contains("Discoverer Port override requested, set to: 4000"));
}

// Each test gets a settings store of its own.
class DiscovererIdentityTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, folder.path());
        QSettings::setPath(QSettings::IniFormat, QSettings::UserScope, folder.path());
    }

    QUuid uuidOfARun(bool temporary) const
    {
        const ulvo::refptr<AbstractDiscoverer> discoverer
            = create(temporary, kOrganization, kApplication, "1.0", "KS05");
        return discoverer->getUuid();
    }

    QVariant stored() const { return QSettings(kOrganization, kApplication).value("NetworkUuid"); }

    static constexpr const char* kOrganization = "UlvoTests";
    static constexpr const char* kApplication = "Discovery";
    testsupport::TempFolder folder;
};

TEST_F(DiscovererIdentityTest, TheUuidIsKeptFromRunToRun)
{
    EXPECT_FALSE(stored().isValid());
    const QUuid first = uuidOfARun(false);
    EXPECT_FALSE(first.isNull());
    EXPECT_EQ(stored().toUuid(), first);
    EXPECT_EQ(uuidOfARun(false), first);
}

TEST_F(DiscovererIdentityTest, ATemporaryIdentityNeitherReadsNorWritesTheStore)
{
    const QUuid kept = uuidOfARun(false);
    const QUuid once = uuidOfARun(true);
    const QUuid twice = uuidOfARun(true);
    EXPECT_NE(once, kept);
    EXPECT_NE(once, twice);
    EXPECT_EQ(stored().toUuid(), kept);
}

TEST_F(DiscovererIdentityTest, AnUnusableStoredValueGivesANewUuid)
{
    for (const QVariant& value : { QVariant("not a uuid"), QVariant::fromValue(QUuid()) }) {
        QSettings(kOrganization, kApplication).setValue("NetworkUuid", value);
        const QUuid replacement = uuidOfARun(false);
        EXPECT_FALSE(replacement.isNull());
        EXPECT_EQ(stored().toUuid(), replacement);
    }
}

TEST_F(DiscovererIdentityTest, AStoppedDiscovererHasNoHosts)
{
    const ulvo::refptr<AbstractDiscoverer> discoverer = create(true, kOrganization, kApplication, "1.0", "KS05");
    EXPECT_TRUE(discoverer->getHosts().isEmpty());
    discoverer->stop(); // never started: nothing happens
    EXPECT_TRUE(discoverer->getHosts().isEmpty());
}

} // namespace
