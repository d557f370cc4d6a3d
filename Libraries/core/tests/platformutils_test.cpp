#include "ulvo/mimedata.h"
#include "ulvo/pathutils.h"
#include "ulvo/platformutils.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QElapsedTimer>
#include <QHostAddress>
#include <QPointer>
#include <QQmlEngine>

namespace
{

using namespace ulvoUtils;

TEST(PlatformUtils, QmlImportPath)
{
    EXPECT_EQ(qml::detail::importPathFor("/opt/solvane/bin"), "/opt/solvane/bin/qml");
    EXPECT_EQ(qml::detail::importPathFor("/Applications/X.app/Contents/MacOS"), "/Applications/qml");

    // The engine takes the folder only when it exists.
    QQmlEngine engine;
    qml::addApplicationImportPath(&engine);
    const QString expected = path::getApplicationDirectory() + "/qml";
    EXPECT_EQ(engine.importPathList().contains(expected), QDir(expected).exists());
}

TEST(PlatformUtils, PluginLocation)
{
    EXPECT_EQ(
        qml::detail::pluginPathFor("/opt/bin", "ulvoQuick", "ulvoQuick", ""), "/opt/bin/ulvoQuick/libulvoQuick.so");
    EXPECT_EQ(qml::detail::pluginPathFor("/opt/bin", "QtQuick.Controls", "qtquick2plugin", "QtQuick.2"),
        "/opt/bin/QtQuick/libqtquick2plugin.so");
    EXPECT_EQ(qml::detail::importUriFor("QtQuick.Controls", ""), "QtQuick");
    EXPECT_EQ(qml::detail::importUriFor("ulvoQuick", ""), "ulvoQuick");
    EXPECT_EQ(qml::detail::importUriFor("QtQuick.Controls", "QtQuick.Controls"), "QtQuick.Controls");
}

TEST(PlatformUtils, AddressesComparedAsIpv6)
{
    EXPECT_TRUE(qt::network::compareAsIpv6(QHostAddress("192.168.0.1"), QHostAddress("::ffff:192.168.0.1")));
    EXPECT_TRUE(qt::network::compareAsIpv6(QHostAddress("10.0.0.1"), QHostAddress("10.0.0.1")));
    EXPECT_FALSE(qt::network::compareAsIpv6(QHostAddress("192.168.0.1"), QHostAddress("192.168.0.2")));
    EXPECT_FALSE(qt::network::compareAsIpv6(QHostAddress("::1"), QHostAddress("127.0.0.1")));
}

TEST(PlatformUtils, SmallWrappers)
{
    EXPECT_EQ(string::stringListToVectorOfStdStrings({ "a", QString::fromUtf8("\xC3\xA9t\xC3\xA9"), "" }),
        (std::vector<std::string> { "a", "\xC3\xA9t\xC3\xA9", "" }));
    EXPECT_TRUE(string::stringListToVectorOfStdStrings({}).empty());

    QElapsedTimer timer;
    timer.start();
    thread::msleep(20);
    EXPECT_GE(timer.elapsed(), 20);
    qt::checkThread("anywhere");
}

TEST(MimeData, CarriesOneEntryPerFormat)
{
    QObject owner;
    QPointer<ulvoMimeData> data = new ulvoMimeData(&owner);
    data->insert("text/uri-list", QStringList { "file:///a.mp3" });
    data->insert("application/x-track-ids", QVariantList { 1, 2 });
    EXPECT_TRUE(data->contains("text/uri-list"));
    EXPECT_FALSE(data->contains("text/plain"));
    EXPECT_EQ(data->value("application/x-track-ids").toList().size(), 2);

    // Scripts read it through the slot.
    QVariant result;
    ASSERT_TRUE(QMetaObject::invokeMethod(data, "toVariant", Q_RETURN_ARG(QVariant, result)));
    const QVariantMap map = result.toMap();
    EXPECT_EQ(map.keys(), (QStringList { "application/x-track-ids", "text/uri-list" }));
    EXPECT_EQ(map.value("text/uri-list").toStringList(), QStringList { "file:///a.mp3" });
    EXPECT_EQ(data->metaObject()->propertyCount(), QObject::staticMetaObject.propertyCount());
}

} // namespace
