// What a MIDI-file import costs as files grow: the merge of the reader's
// tracks writes into the longest track's own list (no second list of the
// file's size), the lists stay within a fixed number of bytes per file byte,
// and the import's allocations do not grow with the events. The merged order
// is checked against a plain stable sort of the tracks.
#include "polyseqsupport.h"

#include "soundengine/framework/smf.h"
#include "ulvo/realtimescope.h"

#include <algorithm>
#include <tuple>

namespace polyseq
{
namespace
{

// Tracks of notes on lanes 48..59: track t has counts[t] notes, a quarter
// (plus t/7 of a beat, so tracks interleave) apart. Track 0 also carries the
// file's name.
std::vector<std::uint8_t> notesFile(const std::vector<int>& counts)
{
    int all = 0;
    for (const int n : counts)
        all += n;
    WriteSMF writer(all * 12 + 1024);
    writer.init("cost", nullptr, 480);
    for (std::size_t t = 0; t < counts.size(); ++t) {
        if (t > 0)
            writer.nextTrack("notes");
        for (int k = 0; k < counts[t]; ++k) {
            writer.event(0x90, 48 + k % 12, 100);
            writer.addTime(0.25 + static_cast<double>(t) / 7.0);
            writer.event(0x80, 48 + k % 12, 0);
        }
    }
    long size = 0;
    const std::uint8_t* data = writer.getFile(size);
    return std::vector<std::uint8_t>(data, data + size);
}

using Key = std::tuple<std::uint32_t, int, int, int>; // ticks, status, data

// The merge as a stable sort: every track's events but its end-of-track in
// time order, ties to the lower track, then track 0's end-of-track.
std::vector<Key> sortedReference(const ReadSMF& reader)
{
    std::vector<std::pair<double, Key>> all;
    for (int t = 0; t < reader.numTracks(); ++t) {
        for (const ReadSMF::Event& e : reader.events(t)) {
            if (e.status != 0x2F)
                all.push_back({ e.time, Key { e.ticks, e.status, e.data[0], e.data[1] } });
        }
    }
    std::stable_sort(all.begin(), all.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    std::vector<Key> out;
    for (const auto& entry : all)
        out.push_back(entry.second);
    const auto& first = reader.events(0);
    if (!first.empty() && first.back().status == 0x2F)
        out.push_back(Key { first.back().ticks, 0x2F, first.back().data[0], first.back().data[1] });
    return out;
}

TEST(PolyStepImportCost, MergingWritesIntoTheLongestTracksList)
{
    const std::vector<std::vector<int>> shapes = {
        { 0, 3000 }, // the import's usual file: a name track and one long track
        { 2000, 5 }, // the longest is track 0
        { 40, 3000, 700 }, // the longest in the middle
        { 500, 500, 500 }, // equal tracks
    };
    for (const auto& shape : shapes) {
        SCOPED_TRACE(testing::PrintToString(shape));
        const auto file = notesFile(shape);
        ReadSMF reader(file.data(), static_cast<long>(file.size()));
        ASSERT_EQ(reader.numTracks(), static_cast<int>(shape.size()));
        const auto expected = sortedReference(reader);
        std::vector<const ReadSMF::Event*> lists;
        for (int t = 0; t < reader.numTracks(); ++t)
            lists.push_back(reader.events(t).data());

        reader.mergeTracks();
        ASSERT_EQ(reader.numTracks(), 1);
        const auto& merged = reader.events(0);
        EXPECT_NE(std::find(lists.begin(), lists.end(), merged.data()), lists.end());
        // A list of at most one event per four file bytes, the merge's and the parse's together.
        EXPECT_LE(merged.capacity(), file.size() / 4 + 1);
        ASSERT_EQ(merged.size(), expected.size());
        for (std::size_t i = 0; i < merged.size(); ++i) {
            const ReadSMF::Event& e = merged[i];
            ASSERT_EQ((Key { e.ticks, e.status, e.data[0], e.data[1] }), expected[i]) << "event " << i;
        }
    }
}

TEST(PolyStepImportCost, TheImportsAllocationsDoNotGrowWithTheEvents)
{
    ASSERT_TRUE(ulvo::RealtimeScope::hooksInstalled(ulvo::RealtimeScope::AllocationHook));
    Rig rig;
    const auto allocationsOf = [&rig](int notes) {
        const auto file = notesFile({ 0, notes });
        // A first import of this size, so that only the import's own cost is counted.
        EXPECT_TRUE(rig.seq().setData(Seq::kImportMidiBytes, file.data(), static_cast<long>(file.size())));
        const ulvo::RealtimeScope scope;
        EXPECT_TRUE(rig.seq().setData(Seq::kImportMidiBytes, file.data(), static_cast<long>(file.size())));
        return scope.counts().allocations;
    };
    const long once = allocationsOf(800);
    EXPECT_GT(once, 0);
    EXPECT_EQ(allocationsOf(8000), once);
    EXPECT_EQ(allocationsOf(80000), once);
}

} // namespace
} // namespace polyseq
