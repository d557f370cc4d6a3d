#include "state/propertypipemeter.h"

#include <gtest/gtest.h>

#include <QSignalSpy>

namespace
{

State bytes(int size)
{
    return State(8, nullptr, size);
}

} // namespace

TEST(PropertyPipeMeter, CountsKindsAndBytesPerPathInTheCurrentInterval)
{
    PropertyPipeMeter meter;
    meter.setTimeMS(1000000);
    QSignalSpy entries(&meter, &PropertyPipeMeter::numEntriesChanged);
    meter.stateReplace("/Engine/A", bytes(12));
    meter.stateModify("/Engine/A", bytes(4));
    EXPECT_EQ(entries.count(), 1);
    EXPECT_EQ(meter.numEntries(), 1);
    const auto record = meter.record("/Engine/A");
    ASSERT_TRUE(record);
    EXPECT_EQ(record->replaceCount, 1);
    EXPECT_EQ(record->modifyCount, 1);
    EXPECT_EQ(record->replaceBytes + record->modifyBytes + record->infoBytes, 16);
    EXPECT_EQ(record->history[PropertyPipeMeter::AllMessages].size(), 512u);
}

TEST(PropertyPipeMeter, ClosingAnIntervalSmoothsAndKeepsHistory)
{
    PropertyPipeMeter meter;
    meter.setTimeMS(1000000);
    QSignalSpy updated(&meter, &PropertyPipeMeter::dataUpdated);
    for (int i = 0; i < 7; ++i)
        meter.stateInfo("/Engine/B", bytes(i < 4 ? 12 : 10));
    meter.setTimeMS(0); // the next message closes the interval
    meter.stateReplace("/Engine/B", bytes(22));
    EXPECT_EQ(updated.count(), 1);
    EXPECT_EQ(meter.entry(2, 0).toInt(), 6); // 8 * 0.75
    EXPECT_EQ(meter.entry(1, 0).toInt(), 75); // 100 * 0.75
    const auto record = meter.record("/Engine/B");
    EXPECT_EQ(record->history[PropertyPipeMeter::AllMessages].back(), 8);
    EXPECT_EQ(record->history[PropertyPipeMeter::InfoMessages].back(), 7);
    EXPECT_EQ(record->history[PropertyPipeMeter::ReplaceBytes].back(), 22);
    EXPECT_EQ(record->history[PropertyPipeMeter::AllBytes].size(), 512u);
    EXPECT_EQ(record->infoCount, 0);
}

TEST(PropertyPipeMeter, EntryRowsAndColumns)
{
    PropertyPipeMeter meter;
    for (const char* path : { "/c", "/a", "/b" })
        meter.stateInfo(path, bytes(1));
    EXPECT_EQ(meter.entry(0, 0).toString(), "/c"); // rows in order of first sight
    EXPECT_EQ(meter.entry(0, 2).toString(), "/b");
    const QVariant outside = meter.entry(0, 5);
    EXPECT_TRUE(outside.isValid());
    EXPECT_EQ(outside.toString(), QString());
    EXPECT_FALSE(meter.entry(3, 0).isValid());
}

TEST(PropertyPipeMeter, RecordingOffChangesNothingAndSwitchingOnResets)
{
    PropertyPipeMeter meter;
    meter.stateInfo("/a", bytes(1));
    meter.setRecording(true); // already on: no reset
    EXPECT_EQ(meter.numEntries(), 1);
    meter.setRecording(false);
    QSignalSpy entries(&meter, &PropertyPipeMeter::numEntriesChanged);
    meter.stateInfo("/b", bytes(1));
    EXPECT_EQ(meter.numEntries(), 1);
    EXPECT_EQ(entries.count(), 0);
    meter.setRecording(true);
    EXPECT_EQ(meter.numEntries(), 0);
    EXPECT_EQ(entries.count(), 1);
}
