// A track's registration, update and removal in every index of the
// catalogue, its search columns, the lookup by full path, and the file copy.
#include "legacy/qbeappli.h"

#include "legacy/drivefile.h"
#include "legacy/engine/enginelogging.h"
#include "legacy/engine/qvt.h"
#include "legacy/qbecontrol.h"
#include "qbetextattributes.h"
#include "qbewritemode.h"
#include "legacy/util.h"

#include <cerrno>
#include <cstdio>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace qbetext;

namespace
{

constexpr int kBrowseOrder[] = { 21, 22, 23, 24, 25, 20, 32, 34, 33, 29, 30, 31, 26, 27, 28 };

void warn(const QString& text)
{
    qCWarning(log_legacy).noquote() << text;
}

QString shown(const std::wstring& text)
{
    return QString::fromStdString(Util::WStringToString(text));
}

std::size_t at(int field)
{
    return static_cast<std::size_t>(field);
}

} // namespace

std::vector<std::wstring> QbeAppli::searchColumns(const std::wstring& title, const std::wstring& genre,
    const std::wstring& artist, const std::wstring& album, const std::wstring& comment, const std::wstring& label,
    const std::wstring& folderPath)
{
    const std::size_t slash = folderPath.rfind(Util::getSeparator());
    const std::wstring last = slash == std::wstring::npos ? folderPath : folderPath.substr(slash + 1);
    std::vector<std::wstring> columns;
    for (const std::wstring* text : { &title, &genre, &artist, &album, &comment, &label, &label, &last }) {
        std::wstring column = WStringToLower(*text);
        if (column.size() > static_cast<std::size_t>(QbeControl::kNgramUnits))
            column.resize(static_cast<std::size_t>(QbeControl::kNgramUnits));
        columns.push_back(std::move(column));
    }
    return columns;
}

std::vector<std::wstring> QbeAppli::getRegNgramString(const Legacy::Track& track)
{
    return searchColumns(track.getStringMetadataValue(Legacy::Track::Title),
        track.getStringMetadataValue(Legacy::Track::Genre), track.getStringMetadataValue(Legacy::Track::Artist),
        track.getStringMetadataValue(Legacy::Track::Album), track.getStringMetadataValue(Legacy::Track::Comment),
        track.getStringMetadataValue(Legacy::Track::Label), track.getStringMetadataValue(Legacy::Track::Path));
}

bool QbeAppli::regSearchIndex(std::uint32_t track, const Legacy::Track& record)
{
    return m_control->addDataNgram(IDX_SEARCH, getRegNgramString(record), track);
}

std::vector<std::wstring> QbeAppli::searchColumns(const Stored& s) const
{
    return searchColumns(s.title, s.genre, s.artist, s.album, s.comment, s.label, s.path);
}

std::optional<QbeAppli::Stored> QbeAppli::readStored(std::uint32_t track) const
{
    const std::optional<MusicMasterData> record = getIdMusicMaster(track);
    if (!record)
        return std::nullopt;
    Stored s;
    s.record = *record;
    const auto text = [&](const TextAttribute& a, std::wstring& out) {
        const std::optional<std::wstring> value
            = m_control->getMtreeStrTypeIdByIntKey(name(a.master).c_str(), s.record[at(a.field)]);
        if (!value)
            return false;
        out = *value;
        return true;
    };
    const std::optional<std::wstring> title = m_control->getMtreeStrTypeIdByIntKey(IDX_MUSIC_TITLE_MASTER, track);
    if (!title || !text(kGenre, s.genre) || !text(kArtist, s.artist) || !text(kAlbum, s.album) || !text(kPath, s.path)
        || !text(kComment, s.comment) || !text(kMusicKey, s.musicKey) || !text(kLabel, s.label)
        || !text(kFileName, s.fileName))
        return std::nullopt;
    s.title = *title;
    return s;
}

Legacy::Track QbeAppli::getTagTypeMusicMasterData(std::uint32_t track) const
{
    Legacy::Track out;
    const std::optional<Stored> s = track ? readStored(track) : std::nullopt;
    if (!s)
        return out;
    static_cast<void>(out.setStringMetadataValue(Legacy::Track::Title, s->title));
    static_cast<void>(out.setStringMetadataValue(Legacy::Track::Genre, s->genre));
    static_cast<void>(out.setStringMetadataValue(Legacy::Track::Artist, s->artist));
    static_cast<void>(out.setStringMetadataValue(Legacy::Track::Album, s->album));
    static_cast<void>(out.setStringMetadataValue(Legacy::Track::Comment, s->comment));
    static_cast<void>(out.setStringMetadataValue(Legacy::Track::MusicKey, s->musicKey));
    static_cast<void>(out.setStringMetadataValue(Legacy::Track::Label, s->label));
    static_cast<void>(out.setStringMetadataValue(Legacy::Track::Path, s->path + s->fileName));
    static_cast<void>(out.setIntMetadataValue(Legacy::Track::Bpm, s->record[6] - 1));
    static_cast<void>(out.setIntMetadataValue(Legacy::Track::PlayCount, s->record[7] - 1));
    static_cast<void>(out.setIntMetadataValue(Legacy::Track::RecordingYear, s->record[8] - 1));
    static_cast<void>(out.setIntMetadataValue(Legacy::Track::DateAdded, s->record[9]));
    static_cast<void>(out.setIntMetadataValue(Legacy::Track::Duration, s->record[10] - 1));
    static_cast<void>(out.setIntMetadataValue(Legacy::Track::TrackNumber, s->record[11] - 1));
    static_cast<void>(out.setIntMetadataValue(Legacy::Track::BitRate, s->record[12] - 1));
    return out;
}

std::optional<std::uint32_t> QbeAppli::findFullPath(const std::wstring& fullPath) const
{
    if (fullPath.size() > static_cast<std::size_t>(QbeControl::kKeyUnits))
        return 0;
    return m_control->getBtreeIntTypeIdByStrKeyWithoutCallback(IDX_FULLPATH_SORT, fullPath);
}

std::uint32_t QbeAppli::getKeyOfSameData(const std::wstring& fullPath) const
{
    return findFullPath(fullPath).value_or(0);
}

std::uint32_t QbeAppli::getKeyByPath(const std::wstring& path) const
{
    const std::size_t slash = path.rfind(Util::getSeparator());
    const std::size_t split = slash == std::wstring::npos ? 0 : slash + 1;
    std::uint32_t id = 0;
    if (m_control->getMasterKeyfromPath(path.substr(0, split), path.substr(split), id) != 0)
        return 0;
    return id;
}

bool QbeAppli::isMassRegistered(std::uint32_t track) const
{
    const QbeControl::Record* memo = m_control->getMtreeBinTypeIdByIntKey("MSC_MEMO", track);
    return memo && Legacy::readLe32(memo->data()) == kMassMemoState;
}

bool QbeAppli::registerSteps(std::uint32_t track, const Stored& entry, const std::wstring& fullPath, bool mass)
{
    QbeControl& c = *m_control;
    const MusicMasterData& record = entry.record;
    const auto step = [&](bool ok, const char* index) {
        if (!ok)
            warn(QStringLiteral("track %1: %2 refused it (error %3)")
                     .arg(track)
                     .arg(QLatin1String(index))
                     .arg(qbe::qvt_error_code()));
        return ok;
    };
    const std::uint32_t memo = mass ? kMassMemoState : 1;
    if (!step(c.addDataKeyIntIdStr(IDX_MUSIC_TITLE_MASTER, track, entry.title), IDX_MUSIC_TITLE_MASTER)
        || !step(c.addDataKeyIntIdInt("MSC_MEMO", track, memo), "MSC_MEMO")
        || !step(regBrowseMemo(track, memo), "MEM_TBL")
        || !step(c.addDataKeyIntIdInt("MSC_ISFILE", track, 1), "MSC_ISFILE"))
        return false;
    for (const int browse : kBrowseOrder) {
        const TextAttribute* text = attributeOfBrowse(browse);
        const int field = text ? text->field : browse - 20;
        // A text the bulk registration leaves out has no value to list the track under.
        if (text && record[at(field)] == 0)
            continue;
        if (!step(addDataToBrowse(browse, record[at(field)], track), name(browse).c_str()))
            return false;
    }
    if (!step(addDataToSort(40, entry.title, track), "TTL_SRT")
        || !step(addDataToSortWithoutCallBack(54, entry.title, track), "TTL_UNQ_SRT")
        || (!mass && !step(addDataToSort(41, tempoText(record[6] - 1), track), "TTB_SRT"))
        || !step(addDataToSortWithoutCallBack(50, fullPath, track), IDX_FULLPATH_SORT))
        return false;
    return step(c.addDataNgram(IDX_SEARCH, searchColumns(entry), track), IDX_SEARCH);
}

std::int64_t QbeAppli::regMusicMaster(const Legacy::Track& track)
{
    return registerTrack(track, false);
}

std::int64_t QbeAppli::regMusicMasterMass(const Legacy::Track& track)
{
    return registerTrack(track, true);
}

std::int64_t QbeAppli::registerTrack(const Legacy::Track& track, bool mass)
{
    const std::wstring path = track.getStringMetadataValue(Legacy::Track::Path);
    const std::wstring fileName = track.fileName();
    const auto limit = static_cast<std::size_t>(QbeControl::kKeyUnits);
    if (path.size() > limit || fileName.size() > limit || path.size() + fileName.size() > limit) {
        warn(QStringLiteral("track %1%2: its path is longer than %3 units; not registered")
                 .arg(shown(path), shown(fileName))
                 .arg(limit));
        return -1;
    }
    QbeWriteMode mode(m_control);
    Stored entry;
    MusicMasterData& record = entry.record;
    const std::pair<const TextAttribute*, int> all[]
        = { { &kArtist, Legacy::Track::Artist }, { &kAlbum, Legacy::Track::Album }, { &kGenre, Legacy::Track::Genre },
              { &kComment, Legacy::Track::Comment }, { &kMusicKey, Legacy::Track::MusicKey },
              { &kPath, Legacy::Track::Path }, { &kFileName, -1 }, { &kLabel, Legacy::Track::Label } };
    const std::pair<const TextAttribute*, int> bulk[]
        = { { &kArtist, Legacy::Track::Artist }, { &kAlbum, Legacy::Track::Album }, { &kGenre, Legacy::Track::Genre },
              { &kPath, Legacy::Track::Path }, { &kFileName, -1 }, { &kMusicKey, Legacy::Track::MusicKey } };
    std::vector<const TextAttribute*> entered;
    const auto dropUnused = [&]() {
        for (const TextAttribute* a : entered)
            static_cast<void>(removeBrowse(entry, a->browse, 0));
    };
    for (const auto& [attribute, key] :
        mass ? std::vector(std::begin(bulk), std::end(bulk)) : std::vector(std::begin(all), std::end(all))) {
        const std::wstring value = key < 0 ? fileName : track.getStringMetadataValue(key);
        const std::optional<std::uint32_t> id = regIdMaster(attribute->master, value);
        if (!id) {
            dropUnused();
            warn(QStringLiteral("track %1%2: an attribute could not be registered").arg(shown(path), shown(fileName)));
            return -1;
        }
        record[at(attribute->field)] = *id;
        entry.*memberOf(attribute->master) = storedText(attribute->master, value);
        entered.push_back(attribute);
    }
    record[6] = track.getIntMetadataValue(Legacy::Track::Bpm) + 1;
    record[7] = mass ? track.getIntMetadataValue(Legacy::Track::PlayCount) + 1 : 1;
    record[8] = track.getIntMetadataValue(Legacy::Track::RecordingYear) + 1;
    record[9] = track.getIntMetadataValue(Legacy::Track::DateAdded);
    record[10] = track.getIntMetadataValue(Legacy::Track::Duration) + 1;
    record[11] = track.getIntMetadataValue(Legacy::Track::TrackNumber) + 1;
    record[12] = mass ? track.getIntMetadataValue(Legacy::Track::BitRate) + 1 : 1;
    const std::optional<std::uint32_t> id = addDataToMusicMaster(getMusicMasterData(record));
    if (!id) {
        dropUnused();
        warn(QStringLiteral("track %1%2: the music master refused it").arg(shown(path), shown(fileName)));
        return -1;
    }
    entry.title = mass ? std::wstring() : storedText(1, track.getStringMetadataValue(Legacy::Track::Title));
    if (!registerSteps(*id, entry, fullPathOf(entry, mass), mass)) {
        // Taken out again, so no index keeps a part of it.
        static_cast<void>(removeAll(*id, entry, mass));
        warn(QStringLiteral("track %1%2: an index refused it; not registered").arg(shown(path), shown(fileName)));
        m_trackCount.reset();
        return -1;
    }
    if (m_trackCount)
        ++*m_trackCount;
    return *id;
}

std::wstring QbeAppli::fullPathOf(const Stored& s, bool mass)
{
    return mass ? Util::convertSeparatorToSlash(s.path + s.fileName) : s.path + s.fileName;
}

std::wstring QbeAppli::Stored::*QbeAppli::memberOf(int master)
{
    switch (master) {
    case 2:
        return &Stored::genre;
    case 3:
        return &Stored::artist;
    case 4:
        return &Stored::album;
    case 5:
        return &Stored::path;
    case 6:
        return &Stored::comment;
    case 7:
        return &Stored::musicKey;
    case 8:
        return &Stored::label;
    default:
        return &Stored::fileName;
    }
}

bool QbeAppli::removeBrowse(const Stored& s, int selector, std::uint32_t track)
{
    QbeControl& c = *m_control;
    if (const TextAttribute* a = attributeOfBrowse(selector)) {
        const std::uint32_t id = s.record[at(a->field)];
        if (id == 0)
            return true;
        // Track 0 only drops a value that no track carries.
        const bool removed = track == 0 || c.deleteDataByKeyIntIdInt(name(selector).c_str(), id, track);
        const std::optional<bool> left = c.hasBtreeKeyInt(name(selector).c_str(), id);
        if (!left)
            return false;
        if (!*left) {
            const std::wstring& value = s.*memberOf(a->master);
            const bool sort = c.deleteDataByKeyStrIdInt(name(a->sort).c_str(), value, id, true);
            const bool unique = c.deleteDataByKeyStrIdInt(name(a->unique).c_str(), value, id, false);
            const bool master = c.deleteDataByKeyInt(name(a->master).c_str(), id);
            return removed && sort && unique && master;
        }
        return removed;
    }
    if (selector >= 26 && selector <= 32) {
        // Every pair was entered, a key of 0 included.
        return c.deleteDataByKeyIntIdInt(name(selector).c_str(), s.record[at(selector - 20)], track);
    }
    return true;
}

bool QbeAppli::removeAll(std::uint32_t track, const Stored& s, bool mass)
{
    QbeControl& c = *m_control;
    bool ok = c.deleteDataByKeyInt(IDX_MUSIC_MASTER, track);
    ok = c.deleteDataByKeyInt(IDX_MUSIC_TITLE_MASTER, track) && ok;
    ok = c.deleteDataByKeyStrIdInt("TTL_SRT", s.title, track, true) && ok;
    if (!mass)
        ok = c.deleteDataByKeyStrIdInt("TTB_SRT", tempoText(s.record[6] - 1), track, true) && ok;
    ok = c.deleteDataByKeyStrIdInt("TTL_UNQ_SRT", s.title, track, false) && ok;
    ok = c.deleteDataByKeyStrIdInt(IDX_FULLPATH_SORT, fullPathOf(s, mass), track, false) && ok;
    // The pair under the state it was entered with, so none is left behind.
    ok = delDataBrowseIndex(35, mass ? kMassMemoState : 1, track) && ok;
    ok = c.deleteDataByKeyInt("MSC_ISFILE", track) && ok;
    ok = c.deleteDataByKeyInt("MSC_MEMO", track) && ok;
    ok = c.delDataNgram(IDX_SEARCH, searchColumns(s), track) && ok;
    for (int selector = 20; selector <= 34; ++selector)
        ok = removeBrowse(s, selector, track) && ok;
    return ok;
}

bool QbeAppli::deleteIndexData(std::uint32_t track)
{
    QbeWriteMode mode(m_control);
    const std::optional<Stored> s = track ? readStored(track) : std::nullopt;
    if (!s)
        return false;
    if (!removeAll(track, *s, isMassRegistered(track))) {
        // Counted again when next asked: the record may have stayed.
        m_trackCount.reset();
        warn(QStringLiteral("track %1: not every index entry could be removed").arg(track));
        return false;
    }
    if (m_trackCount)
        --*m_trackCount;
    return true;
}

bool QbeAppli::updateMasterIndex(std::uint32_t track, const Legacy::Track& newTrack)
{
    QbeWriteMode mode(m_control);
    const std::optional<Stored> old = track ? readStored(track) : std::nullopt;
    if (!old)
        return false;
    QbeControl& c = *m_control;
    Stored now = *old;
    MusicMasterData& record = now.record;
    bool search = false;
    const bool mass = isMassRegistered(track);

    const std::wstring title = storedText(1, newTrack.getStringMetadataValue(Legacy::Track::Title));
    if (title != old->title) {
        if (!c.updateMTreeIndexStr(IDX_MUSIC_TITLE_MASTER, track, title)
            || !c.deleteDataByKeyStrIdInt("TTL_SRT", old->title, track, true)
            || !c.deleteDataByKeyStrIdInt("TTL_UNQ_SRT", old->title, track, false)
            || !c.addDataKeyStrIdInt("TTL_SRT", title, track)
            || !c.addDataKeyStrIdIntWithoutCallBack("TTL_UNQ_SRT", title, track))
            return false;
        now.title = title;
        search = true;
    }

    const std::pair<const TextAttribute*, std::pair<int, std::wstring Stored::*>> texts[]
        = { { &kArtist, { Legacy::Track::Artist, &Stored::artist } },
              { &kAlbum, { Legacy::Track::Album, &Stored::album } },
              { &kGenre, { Legacy::Track::Genre, &Stored::genre } },
              { &kMusicKey, { Legacy::Track::MusicKey, &Stored::musicKey } },
              { &kComment, { Legacy::Track::Comment, &Stored::comment } },
              { &kLabel, { Legacy::Track::Label, &Stored::label } } };
    for (const auto& [attribute, field] : texts) {
        const std::wstring value = storedText(attribute->master, newTrack.getStringMetadataValue(field.first));
        if (value == (*old).*field.second)
            continue;
        if (!removeBrowse(now, attribute->browse, track))
            return false;
        const std::optional<std::uint32_t> id = regIdMaster(attribute->master, value);
        if (!id || !c.addDataKeyIntIdIntForBtree(name(attribute->browse).c_str(), *id, track))
            return false;
        record[at(attribute->field)] = *id;
        now.*field.second = value;
        search = search || attribute != &kMusicKey;
    }

    const std::pair<int, int> numbers[]
        = { { 28, Legacy::Track::RecordingYear }, { 26, Legacy::Track::Bpm }, { 31, Legacy::Track::TrackNumber },
              { 27, Legacy::Track::PlayCount }, { 30, Legacy::Track::Duration }, { 32, Legacy::Track::BitRate } };
    for (const auto& [browse, key] : numbers) {
        const std::uint32_t value = newTrack.getIntMetadataValue(key) + 1;
        const std::size_t field = at(browse - 20);
        if (value == record[field])
            continue;
        if (!removeBrowse(now, browse, track) || !c.addDataKeyIntIdIntForBtree(name(browse).c_str(), value, track))
            return false;
        // The tempo text follows the tempo, so no stale text stays behind
        // (a track of the bulk registration has none).
        if (browse == 26 && !mass
            && (!c.deleteDataByKeyStrIdInt("TTB_SRT", tempoText(record[field] - 1), track, true)
                || !c.addDataKeyStrIdInt("TTB_SRT", tempoText(value - 1), track)))
            return false;
        record[field] = value;
    }

    if (!c.updateMTreeIndexBin(IDX_MUSIC_MASTER, track, std::vector<std::uint32_t>(record.begin(), record.end())))
        return false;
    if (search
        && (!c.delDataNgram(IDX_SEARCH, searchColumns(*old), track)
            || !c.addDataNgram(IDX_SEARCH, searchColumns(now), track)))
        return false;
    return true;
}

bool copy(const wchar_t* source, const wchar_t* destination)
{
    if (!source || !destination)
        return false;
    const std::string from = Util::WStringToString(source);
    const std::string to = Util::WStringToString(destination);
    const auto failed = [&] {
        warn(QStringLiteral("copy of %1 to %2 failed; the destination is as it was")
                 .arg(QString::fromStdString(from), QString::fromStdString(to)));
        return false;
    };
    const int in = ::open(from.c_str(), O_RDONLY | O_CLOEXEC);
    if (in < 0)
        return failed();
    struct stat source_stat {
    };
    struct stat target_stat {
    };
    if (::fstat(in, &source_stat) != 0) {
        ::close(in);
        return failed();
    }
    // Copying a file onto itself would empty it; it already is in place.
    if (::lstat(to.c_str(), &target_stat) == 0 && target_stat.st_dev == source_stat.st_dev
        && target_stat.st_ino == source_stat.st_ino) {
        ::close(in);
        return true;
    }
    // Written beside the destination and renamed over it: a failed copy
    // keeps the previous file, and a link there is replaced, not followed.
    std::string temporary = to + ".XXXXXX";
    const int out = ::mkstemp(temporary.data());
    if (out < 0) {
        ::close(in);
        return failed();
    }
    static_cast<void>(::fchmod(out, 0644));
    char block[64 * 1024];
    bool ok = true;
    for (;;) {
        const ssize_t n = ::read(in, block, sizeof(block));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0) {
            ok = n == 0;
            break;
        }
        for (ssize_t done = 0; ok && done < n;) {
            const ssize_t w = ::write(out, block + done, static_cast<std::size_t>(n - done));
            if (w < 0 && errno == EINTR)
                continue;
            ok = w > 0;
            done += w > 0 ? w : 0;
        }
        if (!ok)
            break;
    }
    ::close(in);
    ok = ::fsync(out) == 0 && ok;
    ok = ::close(out) == 0 && ok;
    if (ok && ::rename(temporary.c_str(), to.c_str()) == 0)
        return true;
    ::unlink(temporary.c_str());
    return failed();
}

std::wstring copyFileAndMemo(const std::wstring& source, const std::wstring& destination, std::int64_t, bool)
{
    const std::string to = Util::WStringToString(destination);
    struct stat there {
    };
    if (::stat(to.c_str(), &there) != 0) {
        std::fputs("Copy processing - Create folder if copy destination does not exist\n", stdout);
        const std::size_t slash = destination.rfind(Util::getSeparator());
        const std::wstring folder = slash == std::wstring::npos ? destination : destination.substr(0, slash + 1);
        static_cast<void>(Util::checkExistenceOfFolder(folder));
        struct stat made {
        };
        if (::stat(Util::WStringToString(folder).c_str(), &made) != 0 || !S_ISDIR(made.st_mode)) {
            std::fputs("Copy processing result - folder creation failure\n", stdout);
            std::fflush(stdout);
            return std::wstring();
        }
        std::fflush(stdout);
    }
    return copy(source.c_str(), destination.c_str()) ? destination : std::wstring();
}
