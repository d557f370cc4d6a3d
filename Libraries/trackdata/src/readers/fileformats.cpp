#include "trackdata/readers/fileformats.h"

#include "trackdata/readers/ffmpegfilereader.h"
#include "trackdata/readers/flacfilereader.h"
#include "trackdata/readers/oggfilereader.h"

#include "ulvo/filefactory.h"

#include <unordered_map>
#include <vector>

Q_LOGGING_CATEGORY(log_ulvo_fileformats, "ulvo.fileformats", QtWarningMsg)

namespace
{

using ReaderFactory = std::unique_ptr<ulvoAudioFormatReader> (*)(ulvo::refptr<ulvoFile>);
using WriterFactory = std::unique_ptr<ulvoAudioFormatWriter> (*)();

struct AudioReaderFactory {
    // Constructs the reader over the file and hands it out only when valid.
    template <class Reader> static std::unique_ptr<ulvoAudioFormatReader> create(ulvo::refptr<ulvoFile> file)
    {
        auto reader = std::make_unique<Reader>(std::move(file));
        if (!reader->isValid())
            return nullptr;
        return reader;
    }
};

struct AudioWriterFactory {
    // No codec encodes: every writer factory answers with none.
    template <class Writer> static std::unique_ptr<ulvoAudioFormatWriter> create() { return nullptr; }
};

// Writer types the codec entries name; none exists.
class oggFileWriter;
class flacFileWriter;
class ffmpegFileWriter;

struct CodecEntry {
    std::vector<std::string> readExtensions;
    std::vector<std::string> writeExtensions;
    ReaderFactory reader;
    WriterFactory writer;
};

class ulvoFileFormatsData
{
public:
    ulvoFileFormatsData()
    {
        qCDebug(log_ulvo_fileformats) << "init"
                                      << "ulvo.fileformats";
        const CodecEntry codecs[] = {
            { { "ogg" }, {}, &AudioReaderFactory::create<oggFileReader>, &AudioWriterFactory::create<oggFileWriter> },
            { { "flac", "oga" }, {}, &AudioReaderFactory::create<flacFileReader>,
                &AudioWriterFactory::create<flacFileWriter> },
            { { "mp3", "m4a", "mp4", "aac", "aif", "aiff", "wav" }, {}, &AudioReaderFactory::create<ffmpegFileReader>,
                &AudioWriterFactory::create<ffmpegFileWriter> },
        };
        kReaderFactories.reserve(std::size(codecs));
        kWriterFactories.reserve(std::size(codecs));
        for (const CodecEntry& codec : codecs) {
            kReaderFactories.push_back(codec.reader);
            kWriterFactories.push_back(codec.writer);
            for (const std::string& extension : codec.readExtensions)
                kReaderRegistry[extension] = codec.reader;
            for (const std::string& extension : codec.writeExtensions)
                kWriterRegistry[extension] = codec.writer;
        }
        kReaderFactories.shrink_to_fit();
        kWriterFactories.shrink_to_fit();
    }

    std::vector<ReaderFactory> kReaderFactories;
    std::vector<WriterFactory> kWriterFactories;
    std::unordered_map<std::string, ReaderFactory> kReaderRegistry;
    std::unordered_map<std::string, WriterFactory> kWriterRegistry;
};

const ulvoFileFormatsData& formatsData()
{
    static const ulvoFileFormatsData data;
    return data;
}

template <class Map> std::unordered_set<std::string> keysOf(const Map& map)
{
    std::unordered_set<std::string> keys;
    for (const auto& entry : map)
        keys.insert(entry.first);
    return keys;
}

} // namespace

ulvoFileFormats::ulvoFileFormats(std::shared_ptr<ulvoFileFactory> factory)
    : m_factory(factory ? std::move(factory) : std::make_shared<ulvoFileFactory>(false))
{
}

std::string ulvoFileFormats::getFileType(const QString& path)
{
    const int dot = path.lastIndexOf(QLatin1Char('.'));
    if (dot < 0)
        return {};
    return path.mid(dot + 1).toLower().toStdString();
}

bool ulvoFileFormats::canReadFile(const QString& path)
{
    const auto& registry = formatsData().kReaderRegistry;
    return registry.find(getFileType(path)) != registry.end();
}

bool ulvoFileFormats::canWriteFile(const QString& type)
{
    const auto& registry = formatsData().kWriterRegistry;
    return registry.find(type.toStdString()) != registry.end();
}

std::unique_ptr<ulvoAudioFormatReader> ulvoFileFormats::createReaderFor(const QString& path) const
{
    const auto& registry = formatsData().kReaderRegistry;
    const auto found = registry.find(getFileType(path));
    if (found == registry.end()) {
        qCWarning(log_ulvo_fileformats) << "Failed to find a suitable reader for" << path;
        return nullptr;
    }
    ulvo::refptr<ulvoFile> file = m_factory->createFile(path.toStdString(), true);
    if (!file)
        return nullptr;
    std::unique_ptr<ulvoAudioFormatReader> reader = found->second(std::move(file));
    if (!reader)
        qCDebug(log_ulvo_fileformats) << "Failed to create reader for file" << path;
    return reader;
}

std::unique_ptr<ulvoAudioFormatReader> ulvoFileFormats::createAudioReaderFor(const QString& path) const
{
    return createReaderFor(path);
}

std::unique_ptr<ulvoAudioFormatWriter> ulvoFileFormats::createWriterFor(const QString& type) const
{
    const auto& registry = formatsData().kWriterRegistry;
    if (registry.find(type.toStdString()) == registry.end())
        qCWarning(log_ulvo_fileformats) << "Failed to find a suitable writer for" << type;
    return nullptr;
}

std::unique_ptr<ulvoAudioFormatWriter> ulvoFileFormats::createAudioWriterFor(const QString& type) const
{
    return createWriterFor(type);
}

std::unordered_set<std::string> ulvoFileFormats::supportedReadFormats()
{
    return keysOf(formatsData().kReaderRegistry);
}

QStringList ulvoFileFormats::supportedReadExtensions()
{
    QStringList extensions;
    for (const std::string& format : supportedReadFormats())
        extensions << QLatin1Char('.') + QString::fromStdString(format);
    extensions.sort();
    return extensions;
}

std::unordered_set<std::string> ulvoFileFormats::supportedWriteFormats()
{
    return keysOf(formatsData().kWriterRegistry);
}
