#include "legacy/track.h"

#include "legacy/engine/enginelogging.h"
#include "legacy/memofile.h"
#include "legacy/util.h"

#include <cmath>
#include <cstdio>

namespace Legacy
{

std::uint32_t roundedLowBits(float value)
{
    // Halves away from zero; the low 32 bits of what does not fit. A NaN or
    // an infinity (a damaged tempo) is 0.
    if (!std::isfinite(value))
        return 0;
    const float rounded = std::roundf(value);
    if (rounded >= 9.0e18f || rounded <= -9.0e18f)
        return 0;
    return static_cast<std::uint32_t>(static_cast<std::uint64_t>(static_cast<std::int64_t>(rounded)));
}

int convertMilliseconds2Frame(std::int64_t milliseconds)
{
    return static_cast<int>(roundedLowBits(static_cast<float>(milliseconds) * 0.9f));
}

int convertFrame2Milliseconds(int frames)
{
    if (frames == -1)
        return -1;
    return static_cast<int>(roundedLowBits(static_cast<float>(frames) / 0.9f));
}

Track::Track(const TrackIndexReader* appli, unsigned identifier)
    : m_appli(appli)
{
    if (!appli)
        return;
    m_path = appli->masterText(5, identifier);
    m_fileName = appli->masterText(9, identifier);
    m_title = appli->masterText(0, identifier);
    m_artist = appli->masterText(3, identifier);
    m_album = appli->masterText(4, identifier);
    m_genre = appli->masterText(2, identifier);
    m_musicKey = appli->masterText(7, identifier);
    m_label = appli->masterText(8, identifier);
    m_playCount = appli->browseNumber(27, identifier);
    m_bpm = appli->browseNumber(26, identifier);
    m_recordingYear = appli->browseNumber(28, identifier);
    m_dateAdded = appli->browseNumber(29, identifier);
    m_duration = appli->browseNumber(30, identifier);
    m_trackNumber = appli->browseNumber(31, identifier);
    m_bitRate = appli->browseNumber(32, identifier);
}

Track::Track(const std::shared_ptr<Track>& other)
{
    if (!other)
        return;
    m_appli = other->m_appli;
    m_path = other->m_path;
    m_fileName = other->m_fileName;
    m_title = other->m_title;
    m_artist = other->m_artist;
    m_album = other->m_album;
    m_genre = other->m_genre;
    m_musicKey = other->m_musicKey;
    m_label = other->m_label;
    m_playCount = other->m_playCount;
    m_bpm = other->m_bpm;
    m_recordingYear = other->m_recordingYear;
    m_dateAdded = other->m_dateAdded;
    m_duration = other->m_duration;
    m_trackNumber = other->m_trackNumber;
    m_bitRate = other->m_bitRate;
}

std::wstring* Track::text(int key)
{
    switch (key) {
    case Title:
        return &m_title;
    case Artist:
        return &m_artist;
    case Album:
        return &m_album;
    case Genre:
        return &m_genre;
    case MusicKey:
        return &m_musicKey;
    case Path:
        return &m_path;
    case Comment:
        return &m_comment;
    case Label:
        return &m_label;
    default:
        return nullptr;
    }
}

unsigned* Track::number(int key)
{
    switch (key) {
    case Bpm:
        return &m_bpm;
    case Duration:
        return &m_duration;
    case BitRate:
        return &m_bitRate;
    case PlayCount:
        return &m_playCount;
    case RecordingYear:
        return &m_recordingYear;
    case DateAdded:
        return &m_dateAdded;
    case TrackNumber:
        return &m_trackNumber;
    default:
        return nullptr;
    }
}

std::wstring Track::getStringMetadataValue(int key) const
{
    const std::wstring* value = const_cast<Track*>(this)->text(key);
    return value ? *value : std::wstring();
}

bool Track::setStringMetadataValue(int key, const std::wstring& value)
{
    std::wstring* field = text(key);
    if (!field)
        return true;
    *field = value;
    return false;
}

unsigned Track::getIntMetadataValue(int key) const
{
    const unsigned* value = const_cast<Track*>(this)->number(key);
    return value ? *value : 0;
}

bool Track::setIntMetadataValue(int key, unsigned value)
{
    unsigned* field = number(key);
    if (!field)
        return true;
    *field = value;
    return false;
}

unsigned Track::getCuePoint(int index) const
{
    if (index < 0 || index >= kCueFlags || !m_cueSet[static_cast<std::size_t>(index)])
        return 0xFFFFFFFFu;
    return m_cueSlots[static_cast<std::size_t>(index)];
}

bool Track::setCuePoint(int index, unsigned value)
{
    if (index < 0 || index >= kCueFlags)
        return false;
    m_cueSlots[static_cast<std::size_t>(index)] = value;
    m_cueSet[static_cast<std::size_t>(index)] = true;
    return true;
}

void Track::removeCuePoint(int index)
{
    if (index < 0 || index >= kCueFlags)
        return;
    m_cueSlots[static_cast<std::size_t>(index)] = 0;
    m_cueSet[static_cast<std::size_t>(index)] = false;
}

Loop Track::getLoop() const
{
    Loop loop;
    static_cast<void>(loop.setStart(m_cueSlots[9]));
    static_cast<void>(loop.setEnd(m_cueSlots[10]));
    return loop;
}

bool Track::setLoop(const Loop& loop)
{
    m_cueSlots[9] = loop.getStart();
    m_cueSlots[10] = loop.getEnd();
    return true;
}

namespace
{

// Splits at "/" into the parts that name something ("" and "." dropped);
// false for a ".." or a NUL.
bool appendParts(const std::wstring& text, std::vector<std::wstring>& parts)
{
    std::size_t from = 0;
    while (from <= text.size()) {
        std::size_t to = text.find(L'/', from);
        if (to == std::wstring::npos)
            to = text.size();
        const std::wstring part = text.substr(from, to - from);
        if (part.find(L'\0') != std::wstring::npos || part == L"..")
            return false;
        if (!part.empty() && part != L".")
            parts.push_back(part);
        from = to + 1;
    }
    return true;
}

std::wstring memoExtension(const std::wstring& extension)
{
    std::wstring lower = extension;
    for (auto& c : lower)
        if (c >= L'A' && c <= L'Z')
            c = static_cast<wchar_t>(c - L'A' + L'a');
    if (lower == L"mp3")
        return L".mmp";
    if (lower == L"wav")
        return L".mwv";
    if (lower == L"aac")
        return L".maa";
    if (lower == L"mp4" || lower == L"m4a")
        return L".mac";
    if (lower == L"aif")
        return L".maf";
    return L".mff";
}

void refuse(const std::wstring& driveRoot, const std::wstring& path, const std::wstring& fileName)
{
    qCWarning(log_legacy).noquote() << QStringLiteral(
        "memo path of \"%1\" in \"%2\" would not lie below the drive \"%3\"; refused")
                                           .arg(QString::fromStdString(Util::WStringToString(fileName)),
                                               QString::fromStdString(Util::WStringToString(path)),
                                               QString::fromStdString(Util::WStringToString(driveRoot)));
}

} // namespace

std::wstring memoFilePath(const std::wstring& driveRoot, const std::wstring& path, const std::wstring& fileName)
{
    std::vector<std::wstring> root;
    std::vector<std::wstring> below;
    if (driveRoot.empty() || fileName.empty() || fileName.find(L'/') != std::wstring::npos
        || fileName.find(L'\0') != std::wstring::npos || !appendParts(driveRoot, root) || !appendParts(path, below)) {
        refuse(driveRoot, path, fileName);
        return {};
    }
    const std::size_t dot = fileName.rfind(L'.');
    const std::wstring name = dot == std::wstring::npos ? fileName : fileName.substr(0, dot);
    const std::wstring extension = dot == std::wstring::npos ? fileName : fileName.substr(dot + 1);
    const std::wstring memoName = name + memoExtension(extension);
    if (name.empty() || memoName == L"..") {
        refuse(driveRoot, path, fileName);
        return {};
    }
    std::wstring out = driveRoot.front() == L'/' ? L"/" : L"";
    for (std::size_t i = 0; i < root.size(); ++i)
        out += (i ? L"/" : L"") + root[i];
    for (const auto& part : below)
        out += L"/" + part;
    out += L"/.ZDJMEMO/" + memoName;
    return out;
}

std::wstring Track::getMemoFilePath()
{
    const std::wstring file = memoFilePath(m_driveRoot, m_path, m_fileName);
    m_analyzed = false;
    if (file.empty())
        return file;
    if (std::FILE* f = std::fopen(Util::WStringToString(file).c_str(), "rb")) {
        std::fclose(f);
        m_analyzed = true;
    }
    return file;
}

bool Track::getMemoData()
{
    const std::wstring file = getMemoFilePath();
    if (file.empty())
        return false;
    return readMemoFile(Util::WStringToString(file), *this);
}

bool Track::setMemoData()
{
    const std::wstring file = getMemoFilePath();
    if (file.empty())
        return false;
    const std::string path = Util::WStringToString(file);
    Util::createFoldersAlong(path);
    const MemoWrite result = writeMemoFile(path, *this);
    return result == MemoWrite::Created || result == MemoWrite::Updated || result == MemoWrite::Rewritten;
}

} // namespace Legacy
