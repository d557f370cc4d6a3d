#include "ulvo/pathutils.h"
#include "ulvo/qmlutils.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QQmlEngine>

namespace
{

using namespace ulvoUtils;

TEST(QmlUtils, QmlImportPath)
{
    EXPECT_EQ(qml::detail::importPathFor("/opt/solvane/bin"), "/opt/solvane/bin/qml");
    EXPECT_EQ(qml::detail::importPathFor("/Applications/X.app/Contents/MacOS"), "/Applications/qml");

    // The engine takes the folder only when it exists.
    QQmlEngine engine;
    qml::addApplicationImportPath(&engine);
    const QString expected = path::getApplicationDirectory() + "/qml";
    EXPECT_EQ(engine.importPathList().contains(expected), QDir(expected).exists());
}

TEST(QmlUtils, PluginLocation)
{
    EXPECT_EQ(
        qml::detail::pluginPathFor("/opt/bin", "ulvoQuick", "ulvoQuick", ""), "/opt/bin/ulvoQuick/libulvoQuick.so");
    EXPECT_EQ(qml::detail::pluginPathFor("/opt/bin", "QtQuick.Controls", "qtquick2plugin", "QtQuick.2"),
        "/opt/bin/QtQuick/libqtquick2plugin.so");
    EXPECT_EQ(qml::detail::importUriFor("QtQuick.Controls", ""), "QtQuick");
    EXPECT_EQ(qml::detail::importUriFor("ulvoQuick", ""), "ulvoQuick");
    EXPECT_EQ(qml::detail::importUriFor("QtQuick.Controls", "QtQuick.Controls"), "QtQuick.Controls");
}

} // namespace
