// The blobs of schemas 1.0.0 and 1.1.0 as a library file holds them: the
// first byte picks the reader (beat data, loops, quick cues), the rest is
// the blob. A blob that is read must convert without crashing, and what the
// conversion writes must read back.
#include "librarian/migration/oldestmigrations.h"

#include <QByteArray>

#include <cstdint>
#include <string>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    using librarian::DatabaseMigration1_0_0_to_1_1_0;
    using librarian::DatabaseMigration1_1_0_to_1_2_0;
    if (size == 0)
        return 0;
    const QByteArray blob(reinterpret_cast<const char*>(data + 1), static_cast<int>(size - 1));
    std::string reason;
    switch (data[0] % 3) {
    case 0: {
        QByteArray grid;
        DatabaseMigration1_1_0_to_1_2_0::convertBeatData(blob, grid, reason);
        // Old beat data as it is stored, uncompressed.
        DatabaseMigration1_0_0_to_1_1_0::BeatDataHelper beatData;
        if (beatData.deserialize(blob)) {
            DatabaseMigration1_1_0_to_1_2_0::BeatGridHelper helper;
            helper.fromBeatDataHelper(beatData);
            if (helper.serialize().size() != 17 + 16 + 4 * DatabaseMigration1_1_0_to_1_2_0::kAnchorRecordSize)
                __builtin_trap();
        }
        break;
    }
    case 1: {
        const std::vector<unsigned char> loops(blob.begin(), blob.end());
        DatabaseMigration1_0_0_to_1_1_0::LoopDataHelper helper;
        if (helper.deserialize(loops)) {
            DatabaseMigration1_0_0_to_1_1_0::LoopDataHelper again;
            if (!again.deserialize(helper.serialize()) || again.regions.size() != helper.regions.size())
                __builtin_trap();
        }
        break;
    }
    default: {
        QByteArray cues;
        if (DatabaseMigration1_1_0_to_1_2_0::convertQuickCues(blob, cues, reason) && cues.size() < 17)
            __builtin_trap();
        break;
    }
    }
    return 0;
}
