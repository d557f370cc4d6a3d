#include "library/libraryaccess/trackfilereader.h"

#include "trackdata/metadata/metadatareader.h"

#include "ulvo/file.h"
#include "ulvo/filefactory.h"
#include "ulvo/filelock.h"

#include <QDateTime>
#include <QFileInfo>
#include <QString>

#include <cstdint>

#include <fcntl.h>
#include <sys/stat.h>

namespace TrackFileReader
{

namespace
{

// An open file that is closed whatever happens while it is read.
class OpenFile
{
public:
    OpenFile(ulvoFileFactory& files, const std::string& path)
        : m_file(files.createFile(path, false))
    {
        if (m_file && !m_file->open(ulvoFile::in | ulvoFile::binary))
            m_file = nullptr;
    }
    ~OpenFile()
    {
        if (m_file)
            m_file->close();
    }
    OpenFile(const OpenFile&) = delete;
    OpenFile& operator=(const OpenFile&) = delete;

    const ulvo::refptr<ulvoFile>& file() const { return m_file; }

private:
    ulvo::refptr<ulvoFile> m_file;
};

// Why the open file cannot be refreshed from ("" when it can): it is empty,
// or shorter than the ID3v2 tag it begins with says.
std::string damage(ulvoFile& file)
{
    const std::int64_t length = file.length();
    if (length <= 0)
        return "the file is empty";
    unsigned char header[10] = {};
    if (file.readAt(reinterpret_cast<char*>(header), sizeof header, 0) == static_cast<std::int64_t>(sizeof header)
        && header[0] == 'I' && header[1] == 'D' && header[2] == '3') {
        const std::int64_t size = (std::int64_t(header[6] & 0x7f) << 21) | (std::int64_t(header[7] & 0x7f) << 14)
            | (std::int64_t(header[8] & 0x7f) << 7) | std::int64_t(header[9] & 0x7f);
        const std::int64_t footer = (header[5] & 0x10) ? 10 : 0;
        if (10 + size + footer > length)
            return "the file is truncated";
    }
    return {};
}

// Opens the file, reads it with `read` under a shared lock when it is
// whole, and closes it; gives no tags and the reason when any step fails, or
// when the audio properties were asked for and hold no sample rate.
template <typename Reader>
Read<MetaData> readTags(ulvoFileFactory& files, const std::string& path, bool withProperties, Reader read)
{
    if (std::string why = unsuitableName(path); !why.empty())
        return { std::nullopt, std::move(why) };
    const OpenFile open(files, path);
    if (!open.file())
        return { std::nullopt, "the file cannot be opened" };
    std::optional<MetaData> tags;
    std::string damaged;
    {
        const ulvoFileLocker lock(open.file(), ulvoFileLock::Level::SHARED);
        damaged = damage(*open.file());
        if (damaged.empty())
            tags = read(open.file());
    }
    if (!damaged.empty())
        return { std::nullopt, damaged };
    if (!tags)
        return { std::nullopt, "no tags can be read" };
    if (withProperties && tags->text(MetaData::SampleRate).isEmpty())
        return { std::nullopt, "no audio can be read" };
    return { std::move(tags), {} };
}

} // namespace

std::string unsuitableName(const std::string& path)
{
    const QString text = QString::fromUtf8(path.data(), static_cast<int>(path.size()));
    if (text.toUtf8() != QByteArray::fromRawData(path.data(), static_cast<int>(path.size())))
        return "its name is not UTF-8";
    return {};
}

Read<MetaData> readQuick(ulvoFileFactory& files, const std::string& path, bool propertiesAndMarkers, bool albumArt)
{
    return readTags(files, path, propertiesAndMarkers, [&](const ulvo::refptr<ulvoFile>& file) {
        return MetaDataReader::fastLoadMetadata(file, propertiesAndMarkers, albumArt);
    });
}

Read<FullRead> readFull(ulvoFileFactory& files, const std::string& path, bool albumArt)
{
    FullRead read;
    Read<MetaData> tags = readTags(files, path, true, [&](const ulvo::refptr<ulvoFile>& file) {
        MetaData all;
        // Without the lowest bit the reader leaves the album art out.
        const unsigned int fields = albumArt ? MetaData::kAllFields : MetaData::kAllFields & ~1u;
        if (!MetaDataReader::loadMetadata(file, all, fields))
            return std::optional<MetaData>();
        const ulvoFileInfo info(file);
        read.fileName = info.fileName();
        read.extension = info.fileExtension(false);
        return std::optional<MetaData>(std::move(all));
    });
    if (!tags.tags)
        return { std::nullopt, std::move(tags.problem) };
    read.tags = std::move(*tags.tags);
    return { std::move(read), {} };
}

long long dateCreated(const std::string& path)
{
    struct statx status {
    };
    if (statx(AT_FDCWD, path.c_str(), 0, STATX_BTIME, &status) == 0 && (status.stx_mask & STATX_BTIME))
        return static_cast<long long>(status.stx_btime.tv_sec);
    const QFileInfo info(QString::fromUtf8(path.c_str()));
    const QDateTime birth = info.birthTime();
    return (birth.isValid() ? birth : info.lastModified()).toSecsSinceEpoch();
}

FileFacts factsOf(const std::string& path)
{
    FileFacts facts;
    struct statx status {
    };
    if (statx(AT_FDCWD, path.c_str(), 0, STATX_TYPE | STATX_SIZE | STATX_BTIME, &status) != 0)
        return facts;
    facts.isFile = (status.stx_mask & STATX_TYPE) && S_ISREG(status.stx_mode);
    facts.bytes = static_cast<long long>(status.stx_size);
    facts.created
        = (status.stx_mask & STATX_BTIME) ? static_cast<long long>(status.stx_btime.tv_sec) : dateCreated(path);
    return facts;
}

} // namespace TrackFileReader
