#pragma once
// exporttool drives: the drive list as the devices view shows it.

#include "librarianoptions.h"

#include <QStringList>

#include <memory>

namespace exporttool
{

// Lists the drives after one device search as the program's drive list holds
// them: the computer's own volume "/" (named by the host's name unless the hot
// plugger names it) and the drive folders below the device roots (folder
// drives), row by row in the list's order: every role by its name, as
// "name: value" lines with a blank line between rows, or with --json as
// {"rows": [...]} (a 64-bit value beyond a double's exact range, such as
// the largest file size, as its decimal text). Exit status 0, 2 on wrong
// usage.
int runDrives(const std::shared_ptr<librarian::Librarian>& librarian, const tools::LibrarianOptions& options);

} // namespace exporttool
