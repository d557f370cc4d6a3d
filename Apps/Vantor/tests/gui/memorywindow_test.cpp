// The whole program's memory while a window test takes report after report:
// each report saves a picture of the full window, and the program must not
// keep the pages of the pictures gone, or a long window test ends with a
// program of gigabytes (the program's own "MEMORY WARNING" lines).
#include "librarywindowtest.h"

#include <QFile>

namespace memorywindowtest
{

using guitest::DrivenWindow;
using guitest::rowsOf;

// The resident size of process `pid` in MiB (-1 when unknown).
long residentMiB(qint64 pid)
{
    QFile status(QStringLiteral("/proc/%1/status").arg(pid));
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray& line : status.readAll().split('\n'))
        if (line.startsWith("VmRSS:")) {
            bool ok = false;
            const long kib = line.mid(6).trimmed().split(' ').value(0).toLong(&ok);
            return ok ? kib / 1024 : -1;
        }
    return -1;
}

using MemoryWindowTest = guitest::LibraryWindowTest;

TEST_F(MemoryWindowTest, ReportsWithFullHdPicturesLeaveTheProgramsSizeAlone)
{
    DrivenWindow window(home, QSize(1920, 1080), QSize(1920, 1080));
    ASSERT_TRUE(window.start()) << window.output().constData();
    const QJsonObject first = window.reportUntil([](const QJsonObject& r) {
        return rowsOf(r).size() == 6 && r.value("window").toArray().at(0).toInt() == 1920;
    });
    ASSERT_EQ(rowsOf(first).size(), 6) << window.output().constData();
    const qint64 program = window.programId();
    ASSERT_GT(program, 0);

    // A few reports first, so that what the first pictures set up is counted in.
    for (int n = 0; n < 10; ++n)
        ASSERT_FALSE(window.report().isEmpty()) << window.output().constData();
    const long before = residentMiB(program);
    ASSERT_GT(before, 0);
    // Each picture is 8 MB; kept, 40 more would add some 500 MB.
    constexpr int kReports = 40;
    for (int n = 0; n < kReports; ++n)
        ASSERT_FALSE(window.report().isEmpty()) << window.output().constData();
    const long after = residentMiB(program);
    EXPECT_LT(after - before, 160) << before << " MiB before " << kReports << " reports, " << after << " after";
    EXPECT_EQ(window.quit(), 0);
}

} // namespace memorywindowtest
