#pragma once
// The two oldest migration steps, which the librarian controller registers
// with the librarian (they are not in the factory's chain):
// - 1.0.0 to 1.1.0: saved loops go from beats to sample positions, through
//   the first beat and tempo of the old beat data;
// - 1.1.0 to 1.2.0: the old beat data becomes an anchor grid and quick cue
//   positions go from 64-bit integers to doubles.
//
// Design notes:
// - A 1.0.0 or 1.1.0 file lacks most columns of the current records, so the
//   steps read and write through SQL over their own version's columns only.
// - Grids are written with the anchor records the track data's beat grid
//   reads (kAnchorRecordSize bytes each); no later step rewrites them.
// - Every reader of old bytes is bounded: counts are capped by the bytes
//   left, an uncompressed size above kMaxUncompressedSize is refused before
//   inflating, and a reader stops at the blob's end. A damaged blob leaves
//   that track's blobs as they were, except that loops whose beat data is
//   damaged are cleared (they cannot become samples); the damaged tracks are
//   counted in the log.
// - The interruptor is checked between tracks: an interrupted step returns
//   Interrupted, so the manager rolls it back.

#include "librarian/migration/databasemigration.h"

#include <QByteArray>

#include <array>
#include <cstdint>
#include <string>
#include <vector>

namespace librarian
{

class DatabaseMigration1_0_0_to_1_1_0 : public DatabaseMigrationBase
{
public:
    static constexpr std::size_t kMaxUncompressedSize = std::size_t(64) << 20;
    // Only the first regions of a loop blob are loops of a track.
    static constexpr std::size_t kNumberOfConvertedRegions = 8;

    // The beat data of schemas 1.0.0 and 1.1.0 (uncompressed): first beats
    // and tempos, both tempos clamped to 30..240 BPM.
    class BeatDataHelper
    {
    public:
        virtual ~BeatDataHelper() = default;
        // False when the bytes end before the last field.
        bool deserialize(const QByteArray& bytes);
        double beatsToSamples(double beats) const;

        double sampleRate = 0.0;
        double trackLengthInSamples = 0.0;
        double firstBeatPosition = 0.0;
        double initialFirstBeatPosition = 0.0;
        double tempo = 0.0;
        double initialTempo = 0.0;
    };

    // The loop blob (host byte order): a count, then per region its name,
    // in and out points, set flags and colour.
    class LoopDataHelper
    {
    public:
        class LoopRegionHelper
        {
        public:
            virtual ~LoopRegionHelper() = default;
            // Reads one region at the cursor and moves it on; false (cursor
            // unchanged) when the region runs past `end`.
            bool deserialize(const unsigned char*& cursor, const unsigned char* end);
            std::vector<unsigned char> serialize() const;

            std::string name;
            double loopIn = 0.0;
            double loopOut = 0.0;
            bool loopInSet = false;
            bool loopOutSet = false;
            std::array<unsigned char, 4> color {};
        };

        virtual ~LoopDataHelper() = default;
        // Replaces the regions by those of the blob (an empty blob has
        // none); false when the blob is damaged (a negative count, a count or
        // region running past its end).
        bool deserialize(const std::vector<unsigned char>& blob);
        std::vector<unsigned char> serialize() const;

        std::vector<LoopRegionHelper> regions;
    };

    DatabaseMigration1_0_0_to_1_1_0();
    EErrorCode upSchema(Database& database, DatabaseInterruptor interruptor,
        DatabaseMigrationProgressObserverInterface& observer) override;
    EErrorCode upData(Database& database, DatabaseInterruptor interruptor,
        DatabaseMigrationProgressObserverInterface& observer) override;

    // The stored beat data (qCompress form) uncompressed, bounded as above;
    // false with the reason when it cannot be.
    static bool uncompressBeatData(const QByteArray& stored, QByteArray& out, std::string& reason);
    // The loop blob of one track with its points in samples; false with the
    // reason when either blob is damaged. With damaged beat data `out` still
    // holds the loops, their set points cleared; with a damaged loop blob it
    // is empty.
    static bool convertLoops(const QByteArray& storedBeatData, const std::vector<unsigned char>& loops,
        std::vector<unsigned char>& out, std::string& reason);
};

class DatabaseMigration1_1_0_to_1_2_0 : public DatabaseMigrationBase
{
public:
    static constexpr int kAnchorRecordSize = 24;

    class BeatGridHelper
    {
    public:
        struct BeatAnchorHelper {
            double samplePosition = 0.0;
            std::uint32_t numberOfBeats = 0;
            std::int64_t beatIndex = 0;
        };

        // Beat lengths and tempo between an anchor and the next one.
        struct BeatDomainResolverHelper {
            static double getBeatLengthAfterAnchor(const BeatAnchorHelper& anchor, const BeatAnchorHelper& next);
            static double getNumberSamplesAfterAnchor(const BeatAnchorHelper& anchor, const BeatAnchorHelper& next);
            static double getTempoAfterAnchor(
                const BeatAnchorHelper& anchor, const BeatAnchorHelper& next, double sampleRate);
        };

        // Two current anchors from tempo and first beat, two initial ones
        // from the second pair. A rate not above 0, a length not above 1 or
        // arithmetic that leaves the numbers a grid can hold gives an
        // invalid grid with zeroed anchors.
        void fromBeatDataHelper(const DatabaseMigration1_0_0_to_1_1_0::BeatDataHelper& beatData);
        // The uncompressed blob the track data's beat grid reads.
        QByteArray serialize() const;

        // Each returns false when a number leaves what a grid can hold.
        static bool setTempoInAnchors(
            std::vector<BeatAnchorHelper>& anchors, double tempo, double trackLength, double sampleRate);
        static bool setDownbeatInAnchors(std::vector<BeatAnchorHelper>& anchors, double downbeat, double trackLength);
        static bool setLastAnchorAfterTrack(std::vector<BeatAnchorHelper>& anchors, double trackLength);

        std::vector<BeatAnchorHelper> currentAnchors;
        std::vector<BeatAnchorHelper> initialAnchors;
        double sampleRate = 0.0;
        double trackLengthInSamples = 0.0;
        bool isValid = true;
    };

    // The quick cue blob (big-endian data stream): cue positions as 64-bit
    // integers at 1.1.0, as doubles from 1.2.0 on.
    class CueDataHelper
    {
    public:
        class QuickCueHelper
        {
        public:
            virtual ~QuickCueHelper() = default;
            std::string name;
            double position = 0.0;
            std::array<unsigned char, 4> color {};
        };

        virtual ~CueDataHelper() = default;
        // The 1.1.0 layout; false when the blob is damaged (a negative
        // count, a count beyond the bytes, an early end).
        bool deserialize(const QByteArray& blob);
        // The 1.2.0 layout; names longer than 255 bytes keep their first 255.
        QByteArray serialize() const;
        static double safeInt64ToDouble(std::int64_t value) { return static_cast<double>(value); }

        std::vector<QuickCueHelper> quickCues;
        double mainCuePosition = 0.0;
        double initialMainCuePosition = 0.0;
        bool mainCuePositionSetManually = false;
    };

    DatabaseMigration1_1_0_to_1_2_0();
    EErrorCode upSchema(Database& database, DatabaseInterruptor interruptor,
        DatabaseMigrationProgressObserverInterface& observer) override;
    EErrorCode upData(Database& database, DatabaseInterruptor interruptor,
        DatabaseMigrationProgressObserverInterface& observer) override;

    // The stored 1.2.0 grid (compressed) of stored 1.1.0 beat data; false
    // with the reason when the old blob is damaged.
    static bool convertBeatData(const QByteArray& stored, QByteArray& out, std::string& reason);
    // The 1.2.0 cue blob of a 1.1.0 one; false with the reason when damaged.
    static bool convertQuickCues(const QByteArray& stored, QByteArray& out, std::string& reason);
};

// Registers the two steps above with the librarian, oldest first, unless
// it has them already.
class Librarian;
void registerOldestDatabaseMigrations(Librarian& librarian);

} // namespace librarian
