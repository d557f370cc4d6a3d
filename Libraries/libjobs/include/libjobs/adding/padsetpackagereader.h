#pragma once
// Reads a packed pad-deck set (".drumset", ".clipset"): a Qt data stream of
// version 14, big-endian: the kind's magic, the number 14, the state file's
// name and bytes, then (name, audio) pairs to the end. The package is
// outside input: every length is checked against the bytes left, the state
// file is capped, names are single path components, and audio is copied
// in chunks so a large entry never sits in memory whole.

#include <QByteArray>
#include <QString>

#include <cstdint>

class QIODevice;

namespace PadDecksUtils
{

// What tells the two kinds of package apart.
struct PackageKind {
    std::int32_t magic;
    const char* stateFileExtension; // with its dot
    int maxAudioEntries;
};
inline constexpr PackageKind kDrumPackage { 0x6472646B, ".jdrumset", 8 };
inline constexpr PackageKind kClipPackage { 0x736D7374, ".jclipset", 16 };
inline constexpr std::int32_t kPackageFormatVersion = 14;

// Whether `name` is a single, plain file name: not empty, no "/" or "\",
// no zero or control character, not "." or "..".
bool isPlainFileName(const QString& name);

class PadSetPackageReader
{
public:
    static constexpr qint64 kMaxStateFileBytes = 64LL * 1024 * 1024;
    static constexpr quint32 kMaxNameBytes = 2048;

    enum class Error {
        None,
        WrongMagic,
        WrongVersion,
        Truncated, // a length over the bytes left, or the header cut short
        BadStateFileName, // not a plain name with the kind's extension
        StateFileTooLarge,
        BadEntryName, // an entry name that is no valid text
    };

    // Reads from `device` (open, random access, at the package's start).
    PadSetPackageReader(QIODevice& device, const PackageKind& kind);

    // The magic, version, state file name and state file.
    [[nodiscard]] Error readHeader();
    const QString& stateFileName() const { return m_stateFileName; }
    const QByteArray& stateFile() const { return m_stateFile; }

    // Moves to the next audio entry (skipping what is left of the current
    // one): true with its name, which may be empty or no plain file name
    // (the caller decides); false at the end, after the kind's maximum of
    // entries, or when the package is cut short (`error` says which).
    [[nodiscard]] bool nextEntry(QString& name);
    // The current entry's content length.
    qint64 entryLength() const { return m_entryLeft; }
    // Copies the current entry's content to `target` in chunks; false when
    // reading or writing fails.
    [[nodiscard]] bool copyEntry(QIODevice& target);

    Error error() const { return m_error; }

private:
    bool readHeaderFields();
    qint64 bytesLeft() const;
    bool readInt32(std::int32_t& value);
    bool readLength(quint32& length);
    bool readString(QString& text, quint32 maxBytes);
    bool skipEntry();
    bool fail(Error error);

    QIODevice& m_device;
    const PackageKind m_kind;
    QString m_stateFileName;
    QByteArray m_stateFile;
    qint64 m_entryLeft = 0;
    int m_entriesRead = 0;
    Error m_error = Error::None;
};

} // namespace PadDecksUtils
