#include "ulvo/mimedata.h"
#include "ulvo/platformutils.h"

#include <gtest/gtest.h>

#include <QElapsedTimer>
#include <QPointer>

namespace
{

using namespace ulvoUtils;

TEST(PlatformUtils, SmallWrappers)
{
    EXPECT_EQ(string::stringListToVectorOfStdStrings({ "a", QString::fromUtf8("\xC3\xA9t\xC3\xA9"), "" }),
        (std::vector<std::string> { "a", "\xC3\xA9t\xC3\xA9", "" }));
    EXPECT_TRUE(string::stringListToVectorOfStdStrings({}).empty());

    QElapsedTimer timer;
    timer.start();
    thread::msleep(20);
    EXPECT_GE(timer.elapsed(), 20);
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
