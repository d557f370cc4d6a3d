#pragma once
// The registry of audio readers: picks the reader for a path by its
// lower-cased extension ("ogg" Vorbis, "flac"/"oga" FLAC, the rest FFmpeg).
// Its writer side is complete but empty: no codec registers a writer.
// The tables are built once and only read afterwards, so every call may come
// from any thread.

#include "trackdata/readers/audioformatreader.h"
#include "trackdata/readers/audioformatwriter.h"

#include <QLoggingCategory>
#include <QString>
#include <QStringList>

#include <memory>
#include <string>
#include <unordered_set>

Q_DECLARE_LOGGING_CATEGORY(log_ulvo_fileformats)

class ulvoFileFactory;

class ulvoFileFormats
{
public:
    // Without a factory the registry makes its own, without cached copies.
    explicit ulvoFileFormats(std::shared_ptr<ulvoFileFactory> factory = nullptr);

    // The text after the last "." of the whole path, lower-cased (UTF-8);
    // empty when there is none or the path ends with it.
    static std::string getFileType(const QString& path);
    static bool canReadFile(const QString& path);
    // Looks the text up as given (no extension extraction, no case folding).
    static bool canWriteFile(const QString& type);

    std::unique_ptr<ulvoAudioFormatReader> createReaderFor(const QString& path) const;
    std::unique_ptr<ulvoAudioFormatReader> createAudioReaderFor(const QString& path) const;
    std::unique_ptr<ulvoAudioFormatWriter> createWriterFor(const QString& type) const;
    std::unique_ptr<ulvoAudioFormatWriter> createAudioWriterFor(const QString& type) const;

    static std::unordered_set<std::string> supportedReadFormats();
    // The same as file-name endings (".mp3", ...), sorted.
    static QStringList supportedReadExtensions();
    static std::unordered_set<std::string> supportedWriteFormats();

    const std::shared_ptr<ulvoFileFactory>& fileFactory() const { return m_factory; }

private:
    std::shared_ptr<ulvoFileFactory> m_factory;
};
