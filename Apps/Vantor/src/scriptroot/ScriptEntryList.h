#pragma once
// Folder listings for the interface.

#include <QString>
#include <QStringList>

namespace scriptroot
{

// The absolute paths of the entries of `folder` (files and folders) whose
// names match `nameFilters` (wildcards, any letter case; all entries when
// empty), sorted by name without regard to case. Hidden entries, "." and
// ".." are left out. With `recursive`, the listings of the sub-folders (in
// the same order, matching or not) come first, then the folder's own matches.
// A link back to a folder being listed is not followed again. Empty when the
// folder does not exist.
QStringList entryList(const QString& folder, const QStringList& nameFilters, bool recursive);

} // namespace scriptroot
