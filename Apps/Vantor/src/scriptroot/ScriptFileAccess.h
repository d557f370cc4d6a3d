#pragma once
// The text-file services the interface's QML uses (read, write, append,
// remove), confined to the program's own folders. Every name is made
// canonical first (links, "." and ".." resolved), so neither a link nor ".."
// leads out: files are written and removed only inside the writable folders
// (user data, content and state), and read from those, the readable folders
// (the skin), the resources (":") and the packed file system ("vfs:").
// Results are texts for QML: empty on success, else the reason.

#include <QByteArray>
#include <QIODevice>
#include <QString>
#include <QStringList>
#include <QUrl>

namespace scriptroot
{

struct FileFolders {
    QStringList writable;
    QStringList readable;
};

class ScriptFileAccess
{
public:
    // Larger text files are not read into the interface.
    static constexpr qint64 kMaxTextFileSize = 64 * 1024 * 1024;

    explicit ScriptFileAccess(FileFolders folders);

    // The text of the file (UTF-8, up to the first zero byte), or a text
    // beginning "Couldn't find ".
    QString readText(const QUrl& url) const;
    // Writes (or appends) `text` as UTF-8; empty on success, else a text
    // beginning "Unable to".
    QString writeText(const QUrl& url, const QString& text, bool append) const;
    // Removes the file (a link itself, not what it points to); empty on
    // success, else a text beginning "Unable to".
    QString remove(const QUrl& url) const;

    struct WriteResult {
        bool opened = false;
        QString error; // empty on success
    };
    // Writes `bytes` to the local file `fileName` (truncating, or appending);
    // a refused name counts as not opened.
    WriteResult writeFile(const QString& fileName, const QByteArray& bytes, bool append = false) const;

    // The canonical name through which `path` is written: the file itself
    // when it exists (a link's target), else its canonical folder and its
    // name. Empty when that lies outside the writable folders, or when the
    // folder is missing or the link dangles.
    QString writableName(const QString& path) const;
    // The canonical folder of `path` and its name (a link is not followed);
    // empty outside the writable folders.
    QString removableName(const QString& path) const;
    // The name to read `name` through: resource and packed names as they are
    // (a packed name must not step up with ".."), other names canonical and
    // inside the writable or readable folders; empty otherwise.
    QString readableName(const QString& name) const;

    const FileFolders& folders() const { return m_folders; }

private:
    static bool inside(const QString& canonical, const QStringList& folders);

    const FileFolders m_folders;
};

} // namespace scriptroot
