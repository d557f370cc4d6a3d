#include "devices/ulvoknowndevices.h"

#include "ulvo/vfs.h"

#include "testsupport/logcapture.h"
#include "testsupport/tempfolder.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

namespace
{

const char* const kList = R"(<?xml version="1.0" encoding="UTF-8"?>
<KnownDevices>
  <IdRequest message="7E 7F 06 01"/>
  <Device vendorId="0763" deviceId="2001" type="USB " realName="Desk One" hasMidiKeyboard="true">
    <IdRequest message="7E 00 06 01"/>
    <class name="midi"/>
    <class name="MIDI ">
      <property name="DeviceInquiryResponse" value="7E ?? 06 02 00 20 6B"/>
      <property name="DeviceInquiryResponse" value="ignored, the first wins"/>
      <property name="" value="no name"/>
      <property name="empty" value=""/>
    </class>
    <class name="midi"><property name="driverNamePattern" value="later midi class"/></class>
    <class name="Audio"><property name="macOSXDriverNamePattern" value="Desk One Audio"/></class>
    <info><property name="Vendor" value="Acme"/></info>
    <info><property name="Vendor" value="Other"/><property name="Year" value="2019"/></info>
  </Device>
  <Device deviceId="0001f20000012345" vendorId="9999" type="FireWire" realName="Wire" hasMidiKeyboard="True">
    <class name="asio"/><class name="thing"/>
  </Device>
  <Device vendorId="zz" deviceId="" type="pci"/>
  <Group><Device realName="Nested too deep"/></Group>
</KnownDevices>
)";

TEST(KnownDevices, ReadsTheDescriptionsAsTheFileGivesThem)
{
    ulvoKnownDevices known;
    known.parseContent(kList, QStringLiteral("memory"));
    const std::vector<std::string> requests { "7E 7F 06 01", "7E 00 06 01" };
    EXPECT_EQ(known.idRequestList(), requests);
    ASSERT_EQ(known.descriptions().size(), 3u);

    struct Expected {
        std::uint32_t vendor;
        std::uint32_t product;
        int type;
        std::uint32_t mask;
        std::string name;
        bool keyboard;
    };
    const Expected expected[] = {
        { 0x0763, 0x2001, ulvoDeviceDescription::kUsb, 3, "Desk One", true },
        { 0x00012345, 0x0001f200, ulvoDeviceDescription::kFireWire, 4, "Wire", false },
        { 0, 0, ulvoDeviceDescription::kPci, 0, "Unknown", false },
    };
    for (std::size_t i = 0; i < 3; ++i) {
        const ulvoDeviceDescription& d = *known.descriptions()[i];
        EXPECT_EQ(d.vendorId, expected[i].vendor) << i;
        EXPECT_EQ(d.deviceId, expected[i].product) << i;
        EXPECT_EQ(d.connectionType, expected[i].type) << i;
        EXPECT_EQ(d.classMask, expected[i].mask) << i;
        EXPECT_EQ(d.realName, expected[i].name) << i;
        EXPECT_EQ(d.hasMidiKeyboard, expected[i].keyboard) << i;
    }
    const ulvoDeviceDescription& desk = *known.descriptions()[0];
    const ulvoIdentifiedDevice::PropertyMap midi { { "DeviceInquiryResponse", "7E ?? 06 02 00 20 6B" } };
    EXPECT_EQ(desk.classes.at(ulvoDeviceDescription::kMidi), midi);
    EXPECT_EQ(get_macOSX_driver_name_pattern(known.descriptions()[0]), "Desk One Audio");
    EXPECT_EQ(get_macOSX_driver_name_pattern(known.descriptions()[1]), "");
    const ulvoIdentifiedDevice::PropertyMap info { { "Vendor", "Acme" }, { "Year", "2019" } };
    EXPECT_EQ(desk.info, info);
    ASSERT_EQ(known.knownMidiDeviceDescription().size(), 1u);
    EXPECT_EQ(known.realNameById(0x0763, 0x2001), "Desk One");
    EXPECT_EQ(known.realNameById(0x0763, 0x2002), "");
}

TEST(KnownDevices, AMissingUnreadableOrMalformedFileLeavesTheListsEmpty)
{
    testsupport::TempFolder folder;
    folder.write(QStringLiteral("broken.xml"), "<KnownDevices><Device></KnownDevices>");
    folder.write(QStringLiteral("deep.xml"), QByteArray("<a>").repeated(40) + QByteArray("</a>").repeated(40));
    folder.write(QStringLiteral("entities.xml"),
        "<?xml version=\"1.0\"?><!DOCTYPE l [<!ENTITY a \"aaaa\">]><l><IdRequest message=\"&a;\"/></l>");
    ASSERT_EQ(::mkfifo(folder.file(QStringLiteral("fifo")).toLocal8Bit().constData(), 0600), 0);
    struct Case {
        QString path;
        QStringList lines;
    };
    const QString missing = folder.file(QStringLiteral("missing.xml"));
    const Case cases[] = {
        { QString(), { QStringLiteral("Device Identifier ( Line: 103 ): Can't find file: \"\"") } },
        { missing,
            { QStringLiteral("Device Identifier ( Line: 108 ): Found file: \"%1\"").arg(missing),
                QStringLiteral("Device Identifier ( Line: 117 ): Couldn't open \"%1\"").arg(missing),
                QStringLiteral("Device Identifier ( Line: 118 ):  Current working dir:"),
                QStringLiteral("Device Identifier ( Line: 122 ): Failed to load \"%1\" error:").arg(missing) } },
        { QStringLiteral("vfs:/Devices/Studio/KnownDevices.xml"),
            { QStringLiteral(
                "Device Identifier ( Line: 117 ): Couldn't open \"vfs:/Devices/Studio/KnownDevices.xml\"") } },
        { folder.file(QStringLiteral("fifo")), { QStringLiteral("Device Identifier ( Line: 117 ): Couldn't open") } },
        { folder.path(), { QStringLiteral("Device Identifier ( Line: 117 ): Couldn't open") } },
        { folder.file(QStringLiteral("broken.xml")),
            { QStringLiteral("Device Identifier ( Line: 122 ): Failed to load") } },
        { folder.file(QStringLiteral("deep.xml")), { QStringLiteral("nested deeper than") } },
        { folder.file(QStringLiteral("entities.xml")), { QStringLiteral("document type declarations") } },
    };
    for (const Case& c : cases) {
        testsupport::LogCapture log;
        ulvoKnownDevices known;
        known.parseKnownDevices(c.path);
        EXPECT_TRUE(known.descriptions().empty()) << c.path.toStdString();
        EXPECT_TRUE(known.idRequestList().empty()) << c.path.toStdString();
        for (const QString& line : c.lines)
            EXPECT_TRUE(log.contains(line)) << line.toStdString() << "\n"
                                            << log.captured().join(QLatin1Char('\n')).toStdString();
    }
}

// The device list a package ships opens once the packed file system serves
// "vfs:" names.
TEST(KnownDevices, APackedListIsReadThroughThePackedFileSystem)
{
    testsupport::TempFolder folder;
    folder.write(QStringLiteral("content/Devices/Studio/KnownDevices.xml"), kList);
    const QString package = folder.file(QStringLiteral("devices.vfsb"));
    QString error;
    ASSERT_TRUE(ulvoVfsFormat::writePackage(folder.file(QStringLiteral("content")), package, true, &error))
        << error.toStdString();
    const ulvo::refptr<ulvoVfs> vfs(new ulvoVfs);
    ASSERT_TRUE(vfs->loadVfsFile(package.toUtf8().constData()));
    const ulvoVfsFileEngineHandler handler(vfs);
    ulvoKnownDevices known;
    known.parseKnownDevices(QStringLiteral("vfs:/Devices/Studio/KnownDevices.xml"));
    ASSERT_FALSE(known.descriptions().empty());
    EXPECT_EQ(known.realNameById(0x0763, 0x2001), "Desk One");
}

TEST(KnownDevices, TurnsPlatformNamesIntoDisplayNamesAndBack)
{
    ulvoKnownDevices known;
    known.parseContent(kList, QStringLiteral("memory"));
    struct Case {
        std::string name;
        std::string display;
    };
    const Case cases[] = {
        { "Audio::Studio Out", "Audio::Studio Out" },
        { "Audio::WASAPI::Speakers", "Audio::WASAPI::Speakers" },
        { "Audio::ASIO::Q-Lumen USB ASIO", "Audio::ASIO::Pellan Duo" },
        { "Audio::Card&x&USB&0763_2001", "Audio::Desk One" },
        { "Audio::Card&x&USB&07", "Audio::Card" },
        { "Audio::Card&x&PCI&0763_2001", "" },
        { "a&b", "" },
        { "a&b&c", "" },
    };
    for (const Case& c : cases) {
        EXPECT_EQ(known.realName(c.name), c.display) << c.name;
        EXPECT_EQ(known.oldName(c.display), c.name) << c.name;
    }
    EXPECT_EQ(known.oldName("Never produced"), "Never produced");
}

} // namespace
