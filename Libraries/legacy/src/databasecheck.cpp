#include "legacy/databasecheck.h"

#include "legacy/database.h"
#include "legacy/qbeappli.h"
#include "legacy/qbecontrol.h"
#include "legacy/util.h"

#include "legacy/engine/indexdispatch.h"
#include "legacy/engine/workspace.h"

#include <algorithm>
#include <memory>
#include <optional>
#include <vector>

#include <unistd.h>

namespace Legacy
{

namespace
{

// The indexes by the kind of key they are walked by.
constexpr const char* kIntKeyed[] = { "MSC_MST", "MSC_TITLE", "MSC_MEMO", "MSC_ISFILE", "GNR_MST", "ART_MST", "ALB_MST",
    "PTH_MST", "CMM_MST", "MSK_MST", "FNM_MST", "LBL_MST", "PTH_TBL", "CMM_TBL", "MSK_TBL", "GNR_TBL", "ART_TBL",
    "ALB_TBL", "BPM_TBL", "PBC_TBL", "RYR_TBL", "DAD_TBL", "DRT_TBL", "TRN_TBL", "FNM_TBL", "MEM_TBL", "LBL_TBL",
    "BTR_TBL", "INFORMATION" };
constexpr const char* kTextKeyed[] = { "TTL_SRT", "TTB_SRT", "GNRSRT", "ART_SRT", "ALB_SRT", "CMM_SRT", "MSK_SRT",
    "PTH_SRT", "LBL_SRT", "FNM_SRT", "FPT_SRT", "TTL_UNQ_SRT", "GNR_UNQ_SRT", "ART_UNQ_SRT", "ALB_UNQ_SRT",
    "CMM_UNQ_SRT", "MSK_UNQ_SRT", "PTH_UNQ_SRT", "LBL_UNQ_SRT", "FNM_UNQ_SRT", "GNR_UNQ_USR_SRT" };
// One entry per track.
constexpr const char* kPerTrackMasters[] = { "MSC_TITLE", "MSC_MEMO", "MSC_ISFILE" };
constexpr const char* kPerTrackEntries[] = { "PTH_TBL", "CMM_TBL", "MSK_TBL", "GNR_TBL", "ART_TBL", "ALB_TBL",
    "BPM_TBL", "PBC_TBL", "RYR_TBL", "DAD_TBL", "DRT_TBL", "TRN_TBL", "FNM_TBL", "MEM_TBL", "LBL_TBL", "BTR_TBL",
    "TTL_SRT", "TTB_SRT", "FPT_SRT", "TTL_UNQ_SRT" };

constexpr const char* kOthers[] = { "KEY_SCH" };

std::string named(const char* index, const std::string& what)
{
    return std::string("the index ") + index + " " + what;
}

} // namespace

std::string checkDatabase(const Database& database)
{
    if (!database.isDatabaseOpen())
        return "the database does not open";
    QbeAppli& appli = *database.appli();
    QbeControl& control = *appli.control();
    if (appli.catalogueResult() != 0)
        return "not every index could be made";
    for (const char* index : kIntKeyed)
        if (!control.isIndex(index) || !control.getAllIntTypeKey(index))
            return named(index, "cannot be read whole");
    for (const char* index : kTextKeyed)
        if (!control.isIndex(index) || !control.getAllStrTypeKey(index))
            return named(index, "cannot be read whole");
    if (!control.isIndex(QbeAppli::IDX_SEARCH) || !control.getCntAll(QbeAppli::IDX_SEARCH))
        return named(QbeAppli::IDX_SEARCH, "cannot be read");

    std::optional<std::vector<std::uint32_t>> tracks = control.getAllIntTypeKey(QbeAppli::IDX_MUSIC_MASTER);
    const std::optional<int> counted = control.getCntAll(QbeAppli::IDX_MUSIC_MASTER);
    if (!tracks || !counted)
        return named(QbeAppli::IDX_MUSIC_MASTER, "cannot be read");
    std::sort(tracks->begin(), tracks->end());
    if (static_cast<std::size_t>(*counted) != tracks->size()
        || std::adjacent_find(tracks->begin(), tracks->end()) != tracks->end())
        return named(QbeAppli::IDX_MUSIC_MASTER,
            "counts " + std::to_string(*counted) + " tracks but holds " + std::to_string(tracks->size()));
    for (const char* index : kPerTrackMasters) {
        std::vector<std::uint32_t> held = control.getAllIntTypeKey(index).value_or(std::vector<std::uint32_t>());
        std::sort(held.begin(), held.end());
        if (held != *tracks)
            return named(index, "holds other tracks than the music master");
    }
    for (const char* index : kPerTrackEntries) {
        const std::optional<int> entries = control.getCntAll(index);
        if (!entries || static_cast<std::size_t>(*entries) != tracks->size())
            return named(index,
                "holds " + std::to_string(entries.value_or(-1)) + " entries for " + std::to_string(tracks->size())
                    + " tracks");
    }
    for (const std::uint32_t track : *tracks) {
        if (!appli.getIdMusicMaster(track))
            return "the record of track " + std::to_string(track) + " cannot be read";
        const Track stored = appli.getTagTypeMusicMasterData(track);
        // The folder and the file name as one text.
        const std::wstring path = stored.getStringMetadataValue(Track::Path);
        if (appli.findFullPath(path).value_or(0) != track)
            return "track " + std::to_string(track) + " is not found by its path " + Util::WStringToString(path);
    }
    return {};
}

std::string checkCatalogue(const std::wstring& folder)
{
    const std::string path = Util::WStringToString(folder);
    if (::access((path + "/0.qbe").c_str(), F_OK) != 0)
        return {};
    // Opened by the engine alone: nothing is made, nothing is printed.
    const qbe::_qbe_option noOptions[] = { { nullptr, nullptr } };
    std::unique_ptr<qbe::_qvt_wks> workspace = qbe::qbe_opn_wks(path.c_str(), noOptions, nullptr);
    if (!workspace)
        return "the workspace does not open";
    std::string fault;
    int found = 0;
    const auto look = [&workspace, &fault, &found](const auto& names) {
        for (const char* index : names) {
            qbe::_qbe_idx_info info;
            if (qbe::qbe_get_ixi(workspace.get(), index, &info) == 0)
                ++found;
            else if (fault.empty())
                fault = named(index, "is missing from the catalogue");
        }
    };
    look(kIntKeyed);
    look(kTextKeyed);
    look(kOthers);
    if (fault.empty() && workspace->index_count != found)
        fault = "the counters say " + std::to_string(workspace->index_count) + " indexes, the catalogue holds "
            + std::to_string(found);
    if (fault.empty())
        fault = qbe::qvt_idx_check_blocks(workspace.get());
    static_cast<void>(qbe::qbe_cls_wks(std::move(workspace)));
    return fault;
}

} // namespace Legacy
