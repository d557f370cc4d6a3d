#include "legacy/container.h"

#include "legacy/drivefile.h"
#include "legacy/engine/enginelogging.h"
#include "legacy/util.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>

#include <dirent.h>

namespace Legacy
{

namespace
{

std::string utf8(const std::wstring& text)
{
    return Util::WStringToString(text);
}

QString shown(const std::wstring& text)
{
    return QString::fromStdString(utf8(text));
}

QString escapedBytes(const std::string& bytes)
{
    QString out;
    for (const unsigned char c : bytes) {
        if (c >= 0x20 && c < 0x7F && c != '\\')
            out += QChar(c);
        else
            out += QStringLiteral("\\x%1").arg(c, 2, 16, QLatin1Char('0'));
    }
    return out;
}

} // namespace

std::vector<std::uint8_t> containerBytes(const std::vector<unsigned>& ids)
{
    std::vector<std::uint8_t> out;
    out.reserve(8 + 4 * ids.size());
    appendLe32(out, static_cast<std::uint32_t>(ids.size()));
    for (const unsigned id : ids)
        appendLe32(out, id);
    unsigned crc = 0xFFFFFFFFu;
    static_cast<void>(Util::CalculateCRC32(&crc, 0xFFFFFFFFu, out.data(), static_cast<int>(out.size())));
    appendLe32(out, crc);
    return out;
}

std::vector<unsigned> containerIds(const std::uint8_t* data, std::size_t size)
{
    std::vector<unsigned> ids;
    if (!data || size < 4)
        return ids;
    const std::uint64_t count = readLe32(data);
    const std::uint64_t there = (size - 4) / 4;
    const std::uint64_t n = std::min(count, there);
    ids.reserve(static_cast<std::size_t>(n));
    for (std::uint64_t i = 0; i < n; ++i)
        ids.push_back(readLe32(data + 4 + 4 * i));
    return ids;
}

bool containerCrcHolds(const std::uint8_t* data, std::size_t size)
{
    if (!data || size < 8 || size > kMaxContainerBytes)
        return false;
    unsigned crc = 0;
    if (!Util::CalculateCRC32(&crc, 0xFFFFFFFFu, data, static_cast<int>(size - 4)))
        return false;
    return crc == readLe32(data + size - 4);
}

bool Container::isValidName(const std::wstring& name)
{
    return !name.empty() && name != L"." && name != L".." && name.find(L'/') == std::wstring::npos
        && name.find(L'\0') == std::wstring::npos;
}

Container::Container(
    CrateTree* database, int kind, const std::wstring& path, const std::wstring& name, Container* parent)
    : m_name(name)
    , m_path(path)
    , m_kind(kind)
    , m_parent(parent)
    , m_database(database)
{
    Util::createFoldersAlong(utf8(path));
    if (m_kind == Crate || isValidName(m_name)) {
        std::vector<std::uint8_t> bytes;
        const std::string file = utf8(fileToRead());
        const FileRead read = readDriveFile(file, kMaxContainerBytes, bytes);
        if (read == FileRead::TooLarge)
            qCWarning(log_legacy).noquote() << QStringLiteral("list %1 is larger than %2 bytes; not read")
                                                   .arg(QString::fromStdString(file))
                                                   .arg(kMaxContainerBytes);
        else if (read == FileRead::Ok)
            m_tracks = containerIds(bytes.data(), bytes.size());
    }
    if (m_parent)
        ++m_parent->m_childCount;
}

Container Container::root(CrateTree* database, const std::wstring& path)
{
    Container root;
    root.m_name = L"Root";
    root.m_path = path;
    root.m_database = database;
    return root;
}

std::wstring Container::fileToRead() const
{
    switch (m_kind) {
    case Crate:
        return m_path + L"crate.dcl";
    case History:
        return m_path + L"History.dpl";
    default:
        return m_path + m_name + L".dpl";
    }
}

std::wstring Container::fileToWrite() const
{
    return m_kind == Crate ? m_path + L"crate.dcl" : m_path + m_name + L".dpl";
}

bool Container::storeContainer() const
{
    if (m_kind != Crate && !isValidName(m_name)) {
        qCWarning(log_legacy).noquote()
            << QStringLiteral("list name \"%1\" names no file; not stored").arg(shown(m_name));
        return false;
    }
    if (m_database)
        if (const std::string why = m_database->listRefusal(fileToWrite()); !why.empty()) {
            qCWarning(log_legacy).noquote()
                << QStringLiteral("%1; the list is not stored").arg(QString::fromStdString(why));
            return false;
        }
    return replaceDriveFile(utf8(fileToWrite()), containerBytes(m_tracks));
}

bool Container::setName(const std::wstring& newName)
{
    if (m_kind == Recent || m_kind == History)
        return false;
    if (!isValidName(newName)) {
        qCWarning(log_legacy).noquote() << QStringLiteral("list name \"%1\" refused").arg(shown(newName));
        return false;
    }
    if (m_kind == Playlist && m_database)
        if (const std::string why = m_database->listRefusal(m_path + newName + L".dpl"); !why.empty()) {
            qCWarning(log_legacy).noquote()
                << QStringLiteral("%1; the playlist is not renamed").arg(QString::fromStdString(why));
            return false;
        }
    if (m_kind == Playlist) {
        // Named as storeContainer() names it; a list never stored has no file yet.
        const std::string from = utf8(fileToWrite());
        const std::string to = utf8(m_path + newName + L".dpl");
        if (std::rename(from.c_str(), to.c_str()) != 0 && errno != ENOENT) {
            qCWarning(log_legacy).noquote()
                << QStringLiteral("playlist file %1 not renamed").arg(QString::fromStdString(from));
            return false;
        }
    }
    // A crate's folder keeps its name.
    m_name = newName;
    return true;
}

Container* Container::getChild(std::uint64_t index) const
{
    if (!m_database)
        return nullptr;
    for (Container& crate : m_database->crates()) {
        if (crate.m_parent && crate.m_parent->m_path == m_path) {
            if (index == 0)
                return &crate;
            --index;
        }
    }
    return nullptr;
}

bool Container::addCrate(const std::wstring& name)
{
    if (m_kind != Crate || !m_database)
        return false;
    if (!isValidName(name)) {
        qCWarning(log_legacy).noquote() << QStringLiteral("crate name \"%1\" refused").arg(shown(name));
        return false;
    }
    const std::wstring folder = m_path + name + L"/";
    if (const std::string why = m_database->listRefusal(folder + L"crate.dcl"); !why.empty()) {
        qCWarning(log_legacy).noquote() << QStringLiteral("%1; the crate is not made").arg(QString::fromStdString(why));
        return false;
    }
    Util::createFoldersAlong(utf8(folder));
    const std::string file = utf8(folder + L"crate.dcl");
    if (std::FILE* existing = std::fopen(file.c_str(), "r")) {
        std::fclose(existing);
        return false;
    }
    std::FILE* created = std::fopen(file.c_str(), "w+");
    if (!created || std::fclose(created) != 0)
        return false;
    m_database->crates().push_back(Container(m_database, Crate, folder, name, this));
    return true;
}

bool Container::moveChild(Container* destination)
{
    if (m_kind != Crate || !destination || !m_database || !m_parent)
        return false;
    std::string from = utf8(m_path);
    while (from.size() > 1 && from.back() == '/')
        from.pop_back();
    const std::string to = utf8(destination->m_path + m_name);
    if (std::rename(from.c_str(), to.c_str()) != 0)
        return false;
    // This record may be one of those made anew: nothing of it is used after.
    m_database->rescan();
    return true;
}

bool Container::removeChild(std::uint64_t index)
{
    if (!m_database)
        return false;
    const Container* child = nullptr;
    for (const Container& crate : m_database->crates()) {
        if (crate.m_parent == this) {
            if (index == 0) {
                child = &crate;
                break;
            }
            --index;
        }
    }
    if (!child)
        return false;
    const bool removed = Util::DeleteDirectory(child->m_path);
    m_database->rescan();
    return removed;
}

std::shared_ptr<Track> Container::getTrack(unsigned index) const
{
    if (index >= m_tracks.size() || !m_database || !m_database->tracks())
        return nullptr;
    return m_database->tracks()->getTrack(m_tracks[index]);
}

bool Container::removeTrack(unsigned index)
{
    if (index >= m_tracks.size())
        return false;
    m_tracks.erase(m_tracks.begin() + index);
    return true;
}

bool Container::addTrack(unsigned identifier)
{
    if (m_kind == Crate && std::find(m_tracks.begin(), m_tracks.end(), identifier) != m_tracks.end())
        return true;
    m_tracks.push_back(identifier);
    return true;
}

unsigned Container::idOf(const std::shared_ptr<Track>& track) const
{
    if (!track || !m_database || !m_database->tracks())
        return 0;
    return m_database->tracks()->getTrackID(
        Util::convertSeparatorToSlash(track->getAbsolutePath() + track->fileName()));
}

bool Container::addTrack(const std::shared_ptr<Track>& track)
{
    return addTrack(idOf(track));
}

bool Container::insertTrack(const std::shared_ptr<Track>& track, unsigned index)
{
    if (index >= m_tracks.size())
        return false;
    m_tracks.insert(m_tracks.begin() + index, idOf(track));
    return true;
}

CrateTree::CrateTree(const std::wstring& folder, const ContainerTracks* tracks)
    : m_root(std::make_unique<Container>(Container::root(this, folder)))
    , m_tracks(tracks)
{
}

std::string CrateTree::listRefusal(const std::wstring& file) const
{
    return m_targets ? m_targets->refusal(utf8(file), DriveWriter::List) : std::string();
}

void CrateTree::FindCrate(const std::wstring& folder, Container* parent)
{
    scan(folder, parent, 0);
}

void CrateTree::scan(const std::wstring& folder, Container* parent, int depth)
{
    const std::string place = utf8(folder);
    if (depth >= kMaxDepth) {
        qCWarning(log_legacy).noquote() << QStringLiteral("crates below %1 lie deeper than %2 levels; not read")
                                               .arg(QString::fromStdString(place))
                                               .arg(kMaxDepth);
        return;
    }
    DIR* dir = ::opendir(place.c_str());
    if (!dir)
        return;
    std::vector<std::string> names;
    while (const dirent* entry = ::readdir(dir)) {
        const std::string name = entry->d_name;
        if (entry->d_type != DT_DIR || name == "." || name == "..")
            continue;
        names.push_back(name);
    }
    ::closedir(dir);
    for (const std::string& name : names) {
        if (m_crates.size() >= kMaxCrates) {
            if (!m_warnedLimit)
                qCWarning(log_legacy).noquote()
                    << QStringLiteral("more than %1 crates; the rest are not read").arg(kMaxCrates);
            m_warnedLimit = true;
            return;
        }
        const std::wstring wide = Util::StringToWString(name);
        if (Util::WStringToString(wide) != name) {
            qCWarning(log_legacy).noquote() << QStringLiteral("crate folder \"%1\" in %2 is not UTF-8; passed over")
                                                   .arg(escapedBytes(name), QString::fromStdString(place));
            continue;
        }
        const std::wstring path = folder + wide + L"/";
        m_crates.push_back(Container(this, Container::Crate, path, wide, parent));
        scan(path, &m_crates.back(), depth + 1);
    }
}

void CrateTree::rescan()
{
    m_crates.clear();
    m_root->m_childCount = 0;
    m_warnedLimit = false;
    FindCrate(m_root->m_path, m_root.get());
}

Container* CrateTree::getCrate(const std::wstring& path, const std::wstring& name)
{
    for (auto it = m_crates.rbegin(); it != m_crates.rend(); ++it)
        if (it->m_path == path && it->m_name == name)
            return &*it;
    return nullptr;
}

} // namespace Legacy
