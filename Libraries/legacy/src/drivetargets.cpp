#include "legacy/drivetargets.h"

#include <cerrno>
#include <cstdlib>
#include <memory>
#include <vector>

#include <sys/stat.h>
#include <unistd.h>

namespace Legacy
{

namespace
{

std::vector<std::string> componentsOf(const std::string& path)
{
    std::vector<std::string> parts;
    std::size_t start = 0;
    while (start <= path.size()) {
        const std::size_t slash = path.find('/', start);
        const std::size_t end = slash == std::string::npos ? path.size() : slash;
        if (end > start)
            parts.push_back(path.substr(start, end - start));
        if (slash == std::string::npos)
            break;
        start = slash + 1;
    }
    return parts;
}

// "." and ".." taken away lexically, as the file system would take them
// if no link stood on the way; empty when ".." climbs above the root.
std::string normalised(const std::string& path)
{
    std::vector<std::string> kept;
    for (const std::string& part : componentsOf(path)) {
        if (part == ".")
            continue;
        if (part == "..") {
            if (kept.empty())
                return {};
            kept.pop_back();
            continue;
        }
        kept.push_back(part);
    }
    std::string out;
    for (const std::string& part : kept)
        out += "/" + part;
    return out.empty() ? std::string("/") : out;
}

bool sameLetters(const std::string& a, const char* b)
{
    std::size_t i = 0;
    for (; i < a.size() && b[i]; ++i) {
        const auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
        if (lower(a[i]) != lower(b[i]))
            return false;
    }
    return i == a.size() && !b[i];
}

bool endsWithLetters(const std::string& name, const char* suffix)
{
    const std::string tail(suffix);
    return name.size() >= tail.size() && sameLetters(name.substr(name.size() - tail.size()), suffix);
}

std::string resolvedPath(const std::string& path)
{
    const std::unique_ptr<char, decltype(&std::free)> resolved(::realpath(path.c_str(), nullptr), &std::free);
    return resolved ? std::string(resolved.get()) : std::string();
}

const char* writerName(DriveWriter writer)
{
    switch (writer) {
    case DriveWriter::TrackCopy:
        return "a track's file";
    case DriveWriter::Memo:
        return "a memo";
    case DriveWriter::List:
        return "a list";
    case DriveWriter::Workspace:
        return "the database's workspace";
    }
    return "a file";
}

} // namespace

DriveTargets::DriveTargets(std::string drive)
    : m_drive(std::move(drive))
{
    while (m_drive.size() > 1 && m_drive.back() == '/')
        m_drive.pop_back();
    m_resolvedDrive = resolvedPath(m_drive);
}

std::string DriveTargets::databaseRoot() const
{
    return m_drive + "/" + kDatabaseFolder + "/";
}

const std::vector<std::string>& DriveTargets::listFolders()
{
    static const std::vector<std::string> kFolders { ".CRATE", ".PLAYLIST", ".RECENT", ".HISTORY" };
    return kFolders;
}

std::string DriveTargets::ownListFolders() const
{
    // The database's folder comes first (a first conversion makes it); a
    // link in its place is no list folder and is held by refusal below.
    static_cast<void>(::mkdir(databaseRoot().c_str(), 0755));
    for (const std::string& name : listFolders()) {
        const std::string folder = databaseRoot() + name;
        struct stat info {
        };
        if (::lstat(folder.c_str(), &info) == 0 && S_ISLNK(info.st_mode) && ::unlink(folder.c_str()) != 0)
            return "the link " + folder + " cannot be taken away";
        if (const std::string why = refusal(folder + "/x", DriveWriter::List); !why.empty())
            return why;
        if (::mkdir(folder.c_str(), 0755) != 0 && errno != EEXIST)
            return "the list folder " + folder + " cannot be made";
        if (::lstat(folder.c_str(), &info) != 0 || !S_ISDIR(info.st_mode))
            return "the list folder " + folder + " is no folder";
    }
    return {};
}

std::string DriveTargets::temporaryOf(const std::string& target)
{
    return target + kTemporarySuffix;
}

DriveTargets::Zone DriveTargets::zoneOf(const std::string& relative)
{
    const std::vector<std::string> parts = componentsOf(relative);
    if (parts.empty())
        return Zone::DatabaseFolder;
    if (sameLetters(parts[0], kDatabaseFolder)) {
        if (parts.size() == 1)
            return Zone::DatabaseFolder;
        for (const char* workspace : { kWorkspaceFolder, kLockFile, kSavedFolder, kMovesFile })
            if (sameLetters(parts[1], workspace))
                return Zone::Workspace;
        for (const std::string& list : listFolders())
            if (sameLetters(parts[1], list.c_str()))
                return Zone::List;
    }
    for (const std::string& part : parts)
        if (sameLetters(part, ".ZDJMEMO"))
            return Zone::Memo;
    return Zone::Elsewhere;
}

bool DriveTargets::writes(DriveWriter writer, Zone zone, const std::string& relative)
{
    const std::vector<std::string> parts = componentsOf(relative);
    switch (writer) {
    case DriveWriter::TrackCopy:
        return zone == Zone::Elsewhere && !endsWithLetters(parts.back(), kTemporarySuffix);
    case DriveWriter::Memo:
        return zone == Zone::Memo && parts.size() >= 2 && sameLetters(parts[parts.size() - 2], ".ZDJMEMO")
            && !sameLetters(parts.back(), ".ZDJMEMO");
    case DriveWriter::List:
        return zone == Zone::List && parts.size() >= 3;
    case DriveWriter::Workspace:
        return zone == Zone::Workspace;
    }
    return false;
}

bool DriveTargets::inside(const std::string& resolved) const
{
    if (m_resolvedDrive.empty() || resolved.empty())
        return false;
    if (m_resolvedDrive == "/")
        return resolved.front() == '/';
    return resolved == m_resolvedDrive || resolved.rfind(m_resolvedDrive + "/", 0) == 0;
}

std::string DriveTargets::linkRefusal(const std::string& target, std::string& resolved) const
{
    const std::vector<std::string> parts = componentsOf(target.substr(m_drive.size()));
    std::string place = m_drive;
    resolved = m_resolvedDrive;
    // Only real folders so far: what lstat says of the next place holds
    // for the spelling itself.
    bool realSoFar = true;
    for (std::size_t i = 0; i < parts.size(); ++i) {
        place += "/" + parts[i];
        const bool folder = i + 1 < parts.size();
        if (folder && realSoFar && m_checkedFolders.count(place) != 0) {
            resolved += "/" + parts[i];
            continue;
        }
        struct stat info {
        };
        if (::lstat(place.c_str(), &info) != 0) {
            // Nothing there yet: the rest is made below what exists.
            for (std::size_t j = i; j < parts.size(); ++j)
                resolved += "/" + parts[j];
            return {};
        }
        if (!S_ISLNK(info.st_mode)) {
            resolved += "/" + parts[i];
            if (folder && realSoFar && m_keepFolders && S_ISDIR(info.st_mode))
                m_checkedFolders.insert(place);
            continue;
        }
        realSoFar = false;
        const std::string followed = resolvedPath(place);
        if (followed.empty())
            return place + " is a link that leads nowhere";
        if (!inside(followed))
            return place + " is a link that leaves the drive";
        resolved = followed;
    }
    return {};
}

std::string DriveTargets::refusal(const std::string& target, DriveWriter writer) const
{
    if (m_resolvedDrive.empty())
        return "the drive " + m_drive + " cannot be found";
    const std::string lexical = normalised(target);
    if (lexical.empty() || target.front() != '/' || lexical.size() <= m_drive.size() + 1
        || lexical.compare(0, m_drive.size() + 1, m_drive + "/") != 0)
        return target + " lies outside the drive";
    std::string resolved;
    if (std::string linked = linkRefusal(lexical, resolved); !linked.empty())
        return linked;
    if (!inside(resolved) || resolved == m_resolvedDrive)
        return target + " lies outside the drive";
    // Both spellings keep to the writer's place: the one asked for and the
    // one the links lead to.
    for (const std::string& relative : { lexical.substr(m_drive.size() + 1),
             resolved.substr(m_resolvedDrive == "/" ? 1 : m_resolvedDrive.size() + 1) }) {
        const Zone zone = zoneOf(relative);
        if (writes(writer, zone, relative))
            continue;
        switch (zone) {
        case Zone::DatabaseFolder:
            return target + " is the database's own folder";
        case Zone::Workspace:
            return target + " lies in the database's workspace; " + writerName(writer) + " is not written there";
        case Zone::List:
            return target + " lies in the database's list folders; " + writerName(writer) + " is not written there";
        case Zone::Memo:
            return target + " lies in a memo folder; " + writerName(writer) + " is not written there";
        case Zone::Elsewhere:
            break;
        }
        if (writer == DriveWriter::TrackCopy)
            return target + " bears the name of a temporary copy";
        return target + " lies outside the place of " + writerName(writer);
    }
    return {};
}

} // namespace Legacy
