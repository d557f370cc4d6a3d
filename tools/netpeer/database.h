#pragma once
// netpeer's database writer: "sql-insert PATH COUNT BUSYMS [PAUSEMS]" opens
// the SQLite database PATH (a local path or a peer's "net://" path) through
// the file factory, as the library opens its databases, with a persistent
// journal (set up waiting for the lock as long as it takes), and makes COUNT
// transactions of one insert each into the table "t", each waiting at most
// BUSYMS for the lock, PAUSEMS apart (a writer that leaves other writers a
// moment, as a program's own writes do); then checks the database (waiting
// for the lock as long as it takes). Lines:
//   sqlcommitted <path> <ms> <count>   after every 100 commits
//   sql <path> <ms> <committed> <busy> <integrity_check's answer>

#include <QByteArray>

#include <memory>

class ulvoFileFactory;

namespace netpeer
{

// False when the database could not be opened.
bool insertRows(
    const std::shared_ptr<ulvoFileFactory>& factory, const QByteArray& path, int count, int busyMs, int pauseMs = 0);

} // namespace netpeer
