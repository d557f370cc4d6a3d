#pragma once
// A folder that file deletions must stay inside. Paths are compared after
// resolving symbolic links, "." and "..", so that a link inside the folder
// cannot lead a deletion out of it.

#include <QString>

class DeletionBoundary
{
public:
    // Not valid when the folder does not exist or is the file-system root.
    explicit DeletionBoundary(const QString& folder);

    bool isValid() const { return !m_folder.isEmpty(); }
    // The folder, resolved; empty when not valid.
    const QString& folder() const { return m_folder; }
    // The resolved path of an existing file or folder strictly below the
    // folder; empty when it is missing, outside or the folder itself.
    QString containedPath(const QString& path) const;
    bool contains(const QString& path) const { return !containedPath(path).isEmpty(); }

private:
    QString m_folder;
};
