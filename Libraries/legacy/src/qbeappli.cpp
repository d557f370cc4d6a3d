#include "legacy/qbeappli.h"

#include "legacy/drivefile.h"
#include "legacy/engine/enginelogging.h"
#include "legacy/qbecontrol.h"
#include "qbetextattributes.h"
#include "qbewritemode.h"
#include "legacy/util.h"

#include <QChar>

#include <cstdio>
#include <cstring>

using namespace qbetext;

namespace
{

struct NameEntry {
    int selector;
    const char* name;
};

constexpr NameEntry kNames[] = {
    { 0, "MSC_MST" },
    { 1, "MSC_TITLE" },
    { 2, "GNR_MST" },
    { 3, "ART_MST" },
    { 4, "ALB_MST" },
    { 5, "PTH_MST" },
    { 6, "CMM_MST" },
    { 7, "MSK_MST" },
    { 8, "LBL_MST" },
    { 9, "FNM_MST" },
    { 10, "MSC_MEMO" },
    { 11, "MSC_ISFILE" },
    { 20, "PTH_TBL" },
    { 21, "CMM_TBL" },
    { 22, "MSK_TBL" },
    { 23, "GNR_TBL" },
    { 24, "ART_TBL" },
    { 25, "ALB_TBL" },
    { 26, "BPM_TBL" },
    { 27, "PBC_TBL" },
    { 28, "RYR_TBL" },
    { 29, "DAD_TBL" },
    { 30, "DRT_TBL" },
    { 31, "TRN_TBL" },
    { 32, "BTR_TBL" },
    { 33, "LBL_TBL" },
    { 34, "FNM_TBL" },
    { 35, "MEM_TBL" },
    { 40, "TTL_SRT" },
    { 41, "TTB_SRT" },
    { 42, "ART_SRT" },
    { 43, "ALB_SRT" },
    { 44, "GNRSRT" },
    { 45, "CMM_SRT" },
    { 46, "MSK_SRT" },
    { 47, "PTH_SRT" },
    { 48, "LBL_SRT" },
    { 49, "FNM_SRT" },
    { 50, "FPT_SRT" },
    { 51, "GNR_NAME_SRT" },
    { 52, "ART_NAME_SRT" },
    { 53, "ALB_NAME_SRT" },
    { 54, "TTL_UNQ_SRT" },
    { 55, "ART_UNQ_SRT" },
    { 56, "ALB_UNQ_SRT" },
    { 57, "GNR_UNQ_SRT" },
    { 58, "CMM_UNQ_SRT" },
    { 59, "MSK_UNQ_SRT" },
    { 60, "PTH_UNQ_SRT" },
    { 61, "LBL_UNQ_SRT" },
    { 62, "FNM_UNQ_SRT" },
};

// The numeric browse tables and their record fields.
int numericField(int browse)
{
    return browse >= 26 && browse <= 32 ? browse - 20 : -1;
}

} // namespace

const char* const QbeAppli::IDX_MUSIC_MASTER = "MSC_MST";
const char* const QbeAppli::IDX_MUSIC_TITLE_MASTER = "MSC_TITLE";
const char* const QbeAppli::IDX_FULLPATH_SORT = "FPT_SRT";
const char* const QbeAppli::IDX_UNQ_USR_GENRE_SORT = "GNR_UNQ_USR_SRT";
const char* const QbeAppli::IDX_SEARCH = "KEY_SCH";
const char* const QbeAppli::IDX_INFORMATION_FLAG = "INFORMATION";

const wchar_t* const QbeAppli::GENRE_NAMES[kGenreCount] = { L"Blues", L"Classic Rock", L"Country", L"Dance", L"Disco",
    L"Funk", L"Grunge", L"Hip-Hop", L"Jazz", L"Metal", L"New Age", L"Oldies", L"Other", L"Pop", L"R&B", L"Rap",
    L"Reggae", L"Rock", L"Techno", L"Industrial", L"Alternative", L"Ska", L"Death Metal", L"Pranks", L"Soundtrack",
    L"Euro-Techno", L"Ambient", L"Trip-Hop", L"Vocal", L"Jazz+Funk", L"Fusion", L"Trance", L"Classical",
    L"Instrumental", L"Acid", L"House", L"Game", L"Sound Clip", L"Gospel", L"Noise", L"AlternRock", L"Bass", L"Soul",
    L"Punk", L"Space", L"Meditative", L"Instrumental Pop", L"Instrumental Rock", L"Ethnic", L"Gothic", L"Darkwave",
    L"Techno-Industrial", L"Electronic", L"Pop-Folk", L"Eurodance", L"Dream", L"Southern Rock", L"Comedy", L"Cult",
    L"Gangsta", L"Top 40", L"Christian Rap", L"Pop/Funk", L"Jungle", L"Native American", L"Cabaret", L"New Wave",
    L"Psychadelic", L"Rave", L"Showtunes", L"Trailer", L"Lo-Fi", L"Tribal", L"Acid Punk", L"Acid Jazz", L"Polka",
    L"Retro", L"Musical", L"Rock & Roll", L"Hard Rock", L"Folk", L"Folk-Rock", L"National Folk", L"Swing",
    L"Fast Fusion", L"Bebob", L"Latin", L"Revival", L"Celtic", L"Bluegrass", L"Avantgarde", L"Gothic Rock",
    L"Progressive Rock", L"Psychedelic Rock", L"Symphonic Rock", L"Slow Rock", L"Big Band", L"Chorus",
    L"Easy Listening", L"Acoustic", L"Humour", L"Speech", L"Chanson", L"Opera", L"Chamber Music", L"Sonata",
    L"Symphony", L"Booty Bass", L"Primus", L"Porn Groove", L"Satire", L"Slow Jam", L"Club", L"Tango", L"Samba",
    L"Folklore", L"Ballad", L"Power Ballad", L"Rhythmic Soul", L"Freestyle", L"Duet", L"Punk Rock", L"Drum Solo",
    L"A capella", L"Euro-House", L"Dance Hall", L"Goa", L"Drum & Bass", L"Club-House", L"Hardcore", L"Terror", L"Indie",
    L"BritPop", L"Negerpunk", L"Polsk Punk", L"Beat", L"Christian Gangsta", L"Heavy Metal", L"Black Metal",
    L"Crossover", L"Contemporary Classical", L"Christian Rock", L"Merengue", L"Salsa", L"Thrash Metal", L"Anime",
    L"JPop", L"SynthPop" };

std::string QbeAppli::getIndexName(int selector)
{
    for (const NameEntry& entry : kNames)
        if (entry.selector == selector)
            return entry.name;
    return std::string();
}

std::wstring QbeAppli::WStringToLower(const std::wstring& text)
{
    // Unicode's own per-character mapping: the same on every system, with
    // no locale to look up; the length never changes.
    std::wstring out = text;
    for (wchar_t& c : out) {
        const auto code = static_cast<std::uint32_t>(c);
        const std::uint32_t lower = QChar::toLower(code);
        if ((code <= 0xFFFF) == (lower <= 0xFFFF))
            c = static_cast<wchar_t>(lower);
    }
    return out;
}

QbeAppli::QbeAppli(QbeControl* control)
    : m_control(control)
{
    m_catalogueResult = createMmIndexes();
    static_cast<void>(m_control->cchSys());
}

int QbeAppli::createMmIndexes()
{
    // Every step runs, whatever the ones before gave.
    const int masters = createMmMasterIndex();
    const int browse = createMmBrowseIndex();
    const int sort = createMmSortIndex();
    const int search = createMmSearchIndex();
    const int flags = createMmFlagIndex();
    return masters == 0 && browse == 0 && sort == 0 && search == 0 && flags == 0 ? 0 : -1;
}

int QbeAppli::createMmMasterIndex()
{
    int masters = 0;
    for (const char* n : { "MSC_MST" })
        masters |= m_control->createMTreeIndex(n);
    for (const char* n : { "MSC_TITLE", "MSC_MEMO", "MSC_ISFILE" })
        masters |= m_control->createMTreeIndexKeyNoAuto(n);
    for (const char* n : { "GNR_MST", "ART_MST", "ALB_MST", "PTH_MST", "CMM_MST", "MSK_MST", "FNM_MST", "LBL_MST" })
        masters |= m_control->createMTreeIndex(n);
    return masters == 0 ? 0 : -1;
}

int QbeAppli::createMmBrowseIndex()
{
    int browse = 0;
    for (const char* n : { "PTH_TBL", "CMM_TBL", "MSK_TBL", "GNR_TBL", "ART_TBL", "ALB_TBL", "BPM_TBL", "PBC_TBL",
             "RYR_TBL", "DAD_TBL", "DRT_TBL", "TRN_TBL", "FNM_TBL", "MEM_TBL", "LBL_TBL", "BTR_TBL" })
        browse |= m_control->createBTreeIndex(n, QbeControl::IntKeyType);
    return browse == 0 ? 0 : -1;
}

int QbeAppli::createMmSortIndex()
{
    int sort = 0;
    for (const char* n : { "TTL_SRT", "TTB_SRT", "GNRSRT", "ART_SRT", "ALB_SRT", "CMM_SRT", "MSK_SRT", "PTH_SRT",
             "LBL_SRT", "FNM_SRT", "FPT_SRT", "TTL_UNQ_SRT", "GNR_UNQ_SRT", "ART_UNQ_SRT", "ALB_UNQ_SRT", "CMM_UNQ_SRT",
             "MSK_UNQ_SRT", "PTH_UNQ_SRT", "LBL_UNQ_SRT", "FNM_UNQ_SRT" })
        sort |= m_control->createBTreeIndex(n, QbeControl::StrKeyType);
    if (m_control->createBTreeIndex(IDX_UNQ_USR_GENRE_SORT, QbeControl::StrKeyType) != 0 || !enterGenres())
        sort = -1;
    return sort == 0 ? 0 : -1;
}

int QbeAppli::createMmSearchIndex()
{
    return m_control->createNgramIndex(IDX_SEARCH) == 0 ? 0 : -1;
}

int QbeAppli::createMmFlagIndex()
{
    return m_control->createMTreeIndex(IDX_INFORMATION_FLAG) == 0 ? 0 : -1;
}

bool QbeAppli::enterGenres()
{
    // Entered once: a complete list is left alone, a partial one (a writer
    // stopped while entering it) is completed.
    const std::optional<int> count = m_control->getCntAll(IDX_UNQ_USR_GENRE_SORT);
    if (!count)
        return false;
    if (*count >= 2 * kGenreCount)
        return true;
    QbeWriteMode mode(m_control);
    for (const wchar_t* genre : GENRE_NAMES) {
        for (const std::wstring& text : { std::wstring(genre), WStringToLower(genre) }) {
            const std::optional<std::uint32_t> there
                = m_control->getBtreeIntTypeIdByStrKeyWithoutCallback(IDX_UNQ_USR_GENRE_SORT, text);
            if (!there)
                return false;
            if (*there == 0 && !m_control->addDataKeyStrIdIntWithoutCallBack(IDX_UNQ_USR_GENRE_SORT, text, 1))
                return false;
        }
    }
    return true;
}

std::uint32_t QbeAppli::getAllDataNum(int selector) const
{
    return static_cast<std::uint32_t>(m_control->getCntAll(name(selector).c_str()).value_or(0));
}

bool QbeAppli::isNoMoreReg()
{
    if (!m_trackCount)
        m_trackCount = m_control->getCntAll(IDX_MUSIC_MASTER);
    return !m_trackCount || *m_trackCount >= m_trackLimit;
}

std::string QbeAppli::getDrvName() const
{
    return m_control->getWorkingDrvName();
}

bool QbeAppli::synCch()
{
    return m_control->synCch();
}

std::vector<std::uint32_t> QbeAppli::getKeyAllMaster(int selector) const
{
    if (selector < 0 || selector > 11)
        return {};
    return m_control->getAllIntTypeKey(name(selector).c_str()).value_or(std::vector<std::uint32_t>());
}

std::vector<std::uint32_t> QbeAppli::getKeyAllBrowse(int selector) const
{
    const bool minusOne = selector >= 26 && selector <= 32 && selector != 29;
    if (!minusOne && selector != 29 && (selector < 23 || selector > 25))
        return {};
    std::vector<std::uint32_t> keys
        = m_control->getAllIntTypeKey(name(selector).c_str()).value_or(std::vector<std::uint32_t>());
    if (minusOne)
        for (std::uint32_t& k : keys)
            k -= 1;
    return keys;
}

std::uint32_t QbeAppli::getIdSort(int selector, const std::wstring& key) const
{
    if (selector < 40 || selector > 62)
        return 0;
    return m_control->getBtreeIntTypeIdByStrKey(name(selector).c_str(), key).value_or(0);
}

std::uint32_t QbeAppli::getIdSortWithoutCallback(int selector, const std::wstring& key) const
{
    if (selector < 40 || selector > 62)
        return 0;
    return m_control->getBtreeIntTypeIdByStrKeyWithoutCallback(name(selector).c_str(), key).value_or(0);
}

std::wstring QbeAppli::getIdMaster(int selector, std::uint32_t key) const
{
    if (selector < 0 || selector > 11)
        return {};
    return m_control->getDataEqString(name(selector).c_str(), key);
}

std::optional<QbeAppli::MusicMasterData> QbeAppli::getIdMusicMaster(std::uint32_t track) const
{
    if (track == 0)
        return std::nullopt;
    const QbeControl::Record* record = m_control->getMtreeBinTypeIdByIntKey(IDX_MUSIC_MASTER, track);
    if (!record)
        return std::nullopt;
    MusicMasterData data {};
    bool any = false;
    for (std::size_t i = 0; i < data.size(); ++i) {
        data[i] = Legacy::readLe32(record->data() + 4 * i);
        any = any || data[i] != 0;
    }
    // Every stored record names its file: a record of zeros is none.
    if (!any)
        return std::nullopt;
    return data;
}

std::wstring QbeAppli::getFileInfoText(int selector, std::uint32_t track) const
{
    if (selector == 0)
        return getIdMaster(1, track);
    const TextAttribute* attribute = attributeOfMaster(selector);
    if (!attribute || attribute == &kComment)
        return {};
    const std::optional<MusicMasterData> record = getIdMusicMaster(track);
    if (!record)
        return {};
    return getIdMaster(selector, (*record)[static_cast<std::size_t>(attribute->field)]);
}

std::uint32_t QbeAppli::getFileInfoNumber(int selector, std::uint32_t track) const
{
    const int field = numericField(selector);
    if (field < 0 || selector == 29)
        return 0;
    const std::optional<MusicMasterData> record = getIdMusicMaster(track);
    return (record ? (*record)[static_cast<std::size_t>(field)] : 0u) - 1u;
}

std::optional<std::pair<Legacy::Information, int>> QbeAppli::getFlagInfo(std::uint32_t row) const
{
    const QbeControl::Record* record = m_control->getMtreeBinTypeIdByIntKey(IDX_INFORMATION_FLAG, row);
    if (!record)
        return std::nullopt;
    std::int32_t values[3] = {};
    std::memcpy(values, record->data(), sizeof(values));
    if (values[0] == 0 && values[1] == 0 && values[2] == 0)
        return std::nullopt;
    return std::make_pair(Legacy::Information { values[0], values[1] }, values[2]);
}

std::wstring QbeAppli::masterText(int selector, unsigned identifier) const
{
    return getFileInfoText(selector, identifier);
}

unsigned QbeAppli::browseNumber(int selector, unsigned identifier) const
{
    return getFileInfoNumber(selector, identifier);
}

std::wstring QbeAppli::storedText(int masterSelector, const std::wstring& value)
{
    std::wstring text = value;
    const TextAttribute* attribute = attributeOfMaster(masterSelector);
    if (attribute && attribute->strip) {
        const std::size_t first = text.find_first_not_of(L' ');
        text = first == std::wstring::npos ? std::wstring() : text.substr(first);
    }
    if (text.size() > static_cast<std::size_t>(QbeControl::kKeyUnits))
        text.resize(static_cast<std::size_t>(QbeControl::kKeyUnits));
    return text;
}

std::wstring QbeAppli::tempoText(unsigned bpm)
{
    std::wstring text = std::to_wstring(bpm);
    while (text.size() < 3)
        text.insert(text.begin(), L'0');
    return text;
}

std::optional<std::uint32_t> QbeAppli::regIdMaster(int selector, const std::wstring& value)
{
    const TextAttribute* attribute = attributeOfMaster(selector);
    if (!attribute)
        return std::nullopt;
    const std::wstring text = storedText(selector, value);
    const std::optional<std::uint32_t> known
        = m_control->getBtreeIntTypeIdByStrKeyWithoutCallback(name(attribute->unique).c_str(), text);
    if (!known)
        return std::nullopt;
    if (*known != 0)
        return known;
    const std::optional<std::uint32_t> id = addMasterAndSort(attribute->sort, text);
    if (!id)
        return std::nullopt;
    if (!addDataToSortWithoutCallBack(attribute->unique, text, *id)) {
        static_cast<void>(delDataSortIndex(attribute->sort, *id));
        static_cast<void>(delDataMasterIndex(selector, *id));
        return std::nullopt;
    }
    return id;
}

std::optional<std::uint32_t> QbeAppli::regInformationFlag(const Legacy::Information& pair, unsigned flag)
{
    QbeWriteMode mode(m_control);
    return addDataToInformationFlag(
        { static_cast<std::uint32_t>(pair.first), static_cast<std::uint32_t>(pair.second), flag });
}

std::optional<std::uint32_t> QbeAppli::addDataToMaster(int masterSelector, const std::wstring& value)
{
    return m_control->addDataKeyAutoIdStr(name(masterSelector).c_str(), value);
}

std::optional<std::uint32_t> QbeAppli::addMasterAndSort(int sortSelector, const std::wstring& value)
{
    const TextAttribute* attribute = nullptr;
    for (const TextAttribute* a : kTextAttributes)
        if (a->sort == sortSelector)
            attribute = a;
    if (!attribute)
        return std::nullopt;
    const std::optional<std::uint32_t> id = addDataToMaster(attribute->master, value);
    if (id && !addDataToSort(sortSelector, value, *id)) {
        static_cast<void>(delDataMasterIndex(attribute->master, *id));
        return std::nullopt;
    }
    return id;
}

bool QbeAppli::addDataToSort(int sortSelector, const std::wstring& key, std::uint32_t identifier)
{
    return m_control->addDataKeyStrIdInt(name(sortSelector).c_str(), key, identifier);
}

bool QbeAppli::addDataToSortWithoutCallBack(int sortSelector, const std::wstring& key, std::uint32_t identifier)
{
    return m_control->addDataKeyStrIdIntWithoutCallBack(name(sortSelector).c_str(), key, identifier);
}

bool QbeAppli::addDataToBrowse(int browseSelector, std::uint32_t key, std::uint32_t track)
{
    return m_control->addDataKeyIntIdIntForBtree(name(browseSelector).c_str(), key, track);
}

std::vector<std::uint32_t> QbeAppli::getMusicMasterData(const MusicMasterData& record)
{
    return std::vector<std::uint32_t>(record.begin(), record.end());
}

std::optional<std::uint32_t> QbeAppli::addDataToMusicMaster(const std::vector<std::uint32_t>& values)
{
    return m_control->addDataKeyAutoIdBin(IDX_MUSIC_MASTER, values);
}

std::uint32_t QbeAppli::addDataToMusicMasterNoAuto(std::uint32_t key, const std::vector<std::uint32_t>& values)
{
    return m_control->addDataKeyIntIdBin(IDX_MUSIC_MASTER, key, values);
}

std::optional<std::uint32_t> QbeAppli::addDataToInformationFlag(const std::vector<std::uint32_t>& values)
{
    return m_control->addDataKeyAutoIdBin(IDX_INFORMATION_FLAG, values);
}

bool QbeAppli::regBrowseMemo(std::uint32_t track, std::uint32_t state)
{
    return addDataToBrowse(35, state, track);
}

bool QbeAppli::delDataMasterIndex(int masterSelector, std::uint32_t key)
{
    return m_control->deleteDataByKeyInt(name(masterSelector).c_str(), key);
}

bool QbeAppli::delDataBrowseIndex(int browseSelector, std::uint32_t key, std::uint32_t track)
{
    return m_control->deleteDataByKeyIntIdInt(name(browseSelector).c_str(), key, track);
}

bool QbeAppli::delDataSortIndex(int sortSelector, std::uint32_t identifier)
{
    return m_control->deleteBTreeDataByIdIntWithSortCallback(name(sortSelector).c_str(), identifier);
}

bool QbeAppli::delDataSortIndexWithoutCallback(int sortSelector, std::uint32_t identifier)
{
    return m_control->deleteBTreeDataByIdInt(name(sortSelector).c_str(), identifier);
}

bool QbeAppli::deleteMemoInfo(std::uint32_t track)
{
    return delDataBrowseIndex(35, 1, track);
}

bool QbeAppli::deleteIsFileInfo(std::uint32_t track)
{
    return delDataMasterIndex(11, track);
}
