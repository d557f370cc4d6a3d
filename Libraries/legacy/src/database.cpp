#include "legacy/database.h"

#include "legacy/drivefile.h"
#include "legacy/engine/enginelogging.h"
#include "legacy/qbecontrol.h"
#include "legacy/qbedriver.h"
#include "legacy/util.h"

#include <algorithm>
#include <cstdio>

#include <dirent.h>
#include <sys/stat.h>

namespace Legacy
{

namespace
{

std::string utf8(const std::wstring& text)
{
    return Util::WStringToString(text);
}

// Announces the database, makes its folders and opens its workspace.
std::unique_ptr<QbeControl> openWorkspace(const std::wstring& rootPath, std::string cacheBlocks)
{
    std::fputs("Legacy Database Open\n", stdout);
    std::fputs(utf8(rootPath).c_str(), stdout);
    std::fflush(stdout);
    Util::createFoldersAlong(utf8(rootPath + L"qbeWork/"));
    return std::make_unique<QbeControl>(rootPath + L"qbeWork", std::move(cacheBlocks));
}

} // namespace

std::wstring Database::defaultDriveRoot(const std::wstring& rootPath)
{
    std::wstring root = rootPath;
    while (root.size() > 1 && root.back() == L'/')
        root.pop_back();
    const std::size_t slash = root.rfind(L'/');
    if (slash == std::wstring::npos)
        return rootPath;
    return slash == 0 ? std::wstring(L"/") : root.substr(0, slash);
}

Database::Database(const std::wstring& rootPath, QbeDriver* driver, std::wstring driveRoot, std::string cacheBlocks)
    : m_rootPath(rootPath)
    , m_driveRoot(driveRoot.empty() ? defaultDriveRoot(rootPath) : std::move(driveRoot))
    , m_ownedDriver(driver ? nullptr : std::make_unique<QbeDriver>())
    , m_control(openWorkspace(rootPath, std::move(cacheBlocks)))
    , m_appli(m_control->isDatabaseOpen() ? std::make_unique<QbeAppli>(m_control.get()) : nullptr)
    , m_crates(rootPath + L".CRATE/", this)
{
    m_crates.confineTo(std::make_shared<DriveTargets>(utf8(m_driveRoot)));
    if (m_appli && m_appli->catalogueResult() != 0)
        qCWarning(log_legacy).noquote() << QStringLiteral("drive database at %1: not every index could be made")
                                               .arg(QString::fromStdString(utf8(rootPath)));
    if (m_appli)
        m_masterKeys = m_appli->getKeyAllMaster(QbeAppli::IDX_MUSIC_MASTER_N);
    m_crates.FindCrate(m_rootPath + L".CRATE/", &m_crates.rootCrate());
    FindPlaylist(m_rootPath + L".PLAYLIST/");
    m_recent = Container(&m_crates, Container::Recent, m_rootPath + L".RECENT/", L"Recent", nullptr);
    m_history = Container(&m_crates, Container::History, m_rootPath + L".HISTORY/", L"History", nullptr);
}

Database::~Database()
{
    closeDatabase();
    std::fputs("Legacy Database Close\n", stdout);
    std::fflush(stdout);
}

bool Database::isDatabaseOpen() const
{
    return m_appli && m_control->isDatabaseOpen();
}

bool Database::SaveDatabase()
{
    bool ok = isDatabaseOpen() && m_appli->synCch();
    // A list whose folder the caller removed stays removed.
    const auto store = [&](const Container& list) {
        struct stat info {
        };
        if (::stat(utf8(list.path()).c_str(), &info) == 0 && S_ISDIR(info.st_mode))
            ok = list.storeContainer() && ok;
    };
    for (const Container& crate : m_crates.crates())
        store(crate);
    for (const Container& playlist : m_playlists)
        store(playlist);
    store(m_recent);
    store(m_history);
    return ok;
}

int Database::closeDatabase()
{
    if (!m_control || !m_control->isDatabaseOpen())
        return 0;
    return m_control->closeWorkspace();
}

std::int64_t Database::AddTrack(Track* track)
{
    if (!track || !isDatabaseOpen())
        return -1;
    Track copy = *track;
    if (m_appli->isNoMoreReg())
        return -2;
    const std::wstring folder = Util::convertSeparatorToSlash(track->getStringMetadataValue(Track::Path));
    // The file name names one file in its folder, and the memo lies on the drive.
    if (!Container::isValidName(track->fileName()) || memoFilePath(m_driveRoot, folder, track->fileName()).empty())
        return -1;
    const std::optional<std::uint32_t> known
        = m_appli->findFullPath(track->getStringMetadataValue(Track::Path) + track->fileName());
    if (!known)
        return -1;
    if (*known != 0)
        return 0;
    static_cast<void>(copy.setStringMetadataValue(Track::Path, folder));
    return m_appli->regMusicMaster(copy);
}

bool Database::UpdateTrack(Track* track)
{
    if (!track || !isDatabaseOpen())
        return false;
    const std::uint32_t id = m_appli->getKeyOfSameData(track->getStringMetadataValue(Track::Path) + track->fileName());
    return id != 0 && m_appli->updateMasterIndex(id, *track);
}

bool Database::DeleteTrack(Track* track)
{
    if (!track || !isDatabaseOpen())
        return false;
    return DeleteTrack(m_appli->getKeyOfSameData(track->getStringMetadataValue(Track::Path) + track->fileName()));
}

bool Database::DeleteTrack(unsigned identifier)
{
    if (identifier == 0 || !isDatabaseOpen())
        return false;
    const bool removed = m_appli->deleteIndexData(identifier);
    const auto entry = std::find(m_masterKeys.begin(), m_masterKeys.end(), identifier);
    if (removed && entry != m_masterKeys.end())
        m_masterKeys.erase(entry);
    return removed;
}

unsigned Database::getTrackID(const std::wstring& fullPath) const
{
    if (!isDatabaseOpen())
        return 0;
    return m_appli->getKeyOfSameData(Util::convertSeparatorToSlash(fullPath));
}

std::shared_ptr<Track> Database::getTrack(unsigned identifier) const
{
    if (!isDatabaseOpen() || !m_appli->getIdMusicMaster(identifier))
        return nullptr;
    auto track = std::make_shared<Track>(m_appli.get(), identifier);
    track->setDriveRoot(m_driveRoot);
    return track;
}

std::shared_ptr<Track> Database::getTrack(const std::wstring& fullPath) const
{
    return getTrack(getTrackID(fullPath));
}

void Database::getTrack(std::shared_ptr<Track>& out, unsigned index) const
{
    if (index < m_masterKeys.size())
        out = getTrack(m_masterKeys[index]);
}

Container* Database::getCrate(const std::wstring& path, const std::wstring& name)
{
    return m_crates.getCrate(path, name);
}

std::shared_ptr<Container> Database::getPlaylist(unsigned index) const
{
    if (index >= m_playlists.size())
        return nullptr;
    return std::make_shared<Container>(m_playlists[index]);
}

std::shared_ptr<Container> Database::getPlaylist(const std::wstring& name) const
{
    for (const Container& playlist : m_playlists)
        if (playlist.getName() == name)
            return std::make_shared<Container>(playlist);
    return nullptr;
}

bool Database::addPlaylist(const std::wstring& name)
{
    if (!Container::isValidName(name))
        return false;
    // An existing playlist of that name keeps its tracks.
    if (std::any_of(m_playlists.begin(), m_playlists.end(), [&](const Container& p) { return p.getName() == name; }))
        return false;
    const std::wstring folder = m_rootPath + L".PLAYLIST/";
    if (const std::string why = m_crates.listRefusal(folder + name + L".dpl"); !why.empty()) {
        qCWarning(log_legacy).noquote()
            << QStringLiteral("%1; the playlist is not made").arg(QString::fromStdString(why));
        return false;
    }
    Util::createFoldersAlong(utf8(folder));
    if (!writeNewDriveFile(utf8(folder + name + L".dpl"), {}))
        return false;
    m_playlists.emplace_back(&m_crates, Container::Playlist, folder, name, nullptr);
    return true;
}

bool Database::removePlaylist(unsigned index)
{
    if (index >= m_playlists.size())
        return false;
    const Container& playlist = m_playlists[index];
    if (std::remove(utf8(playlist.path() + L"/" + playlist.getName() + L".dpl").c_str()) != 0)
        return false;
    m_playlists.erase(m_playlists.begin() + index);
    return true;
}

void Database::FindPlaylist(const std::wstring& folder)
{
    DIR* dir = ::opendir(utf8(folder).c_str());
    if (!dir)
        return;
    while (const dirent* entry = ::readdir(dir)) {
        if (entry->d_type == DT_DIR)
            continue;
        const std::string name = entry->d_name;
        const std::size_t dot = name.rfind('.');
        if (dot == std::string::npos || name.substr(dot + 1) != "dpl")
            continue;
        const std::wstring base = Util::StringToWString(name.substr(0, dot));
        if (!Container::isValidName(base))
            continue;
        m_playlists.emplace_back(&m_crates, Container::Playlist, folder, base, nullptr);
    }
    ::closedir(dir);
}

bool Database::setSourceIdentifier(int first, int second, int flag)
{
    if (flag != 0 && flag != 1)
        return false;
    if (!isDatabaseOpen())
        return false;
    const Information pair { first, second };
    if (!m_appli->regInformationFlag(pair, static_cast<unsigned>(flag)))
        return false;
    m_information = pair;
    m_informationFlag = flag;
    return true;
}

int Database::getSourceIdentifier()
{
    if (!isDatabaseOpen())
        return -1;
    const auto row = m_appli->getFlagInfo(1);
    if (!row)
        return -1;
    m_information = row->first;
    m_informationFlag = row->second;
    return m_informationFlag;
}

} // namespace Legacy
