#pragma once
// A private temporary folder for one test, removed with the object.

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QString>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace testsupport
{

class TempFolder
{
public:
    TempFolder() { EXPECT_TRUE(m_dir.isValid()) << "no temporary folder: " << qPrintable(m_dir.errorString()); }

    QString path() const { return m_dir.path(); }
    // The path of `name` inside the folder.
    QString file(const QString& name) const { return m_dir.filePath(name); }
    // Writes `bytes` to `name` (creating sub-folders) and returns its path.
    QString write(const QString& name, const QByteArray& bytes) const
    {
        const QString target = file(name);
        QDir().mkpath(QFileInfo(target).absolutePath());
        QFile out(target);
        EXPECT_TRUE(out.open(QIODevice::WriteOnly | QIODevice::Truncate)) << qPrintable(target);
        EXPECT_EQ(out.write(bytes), bytes.size()) << qPrintable(target);
        return target;
    }

private:
    QTemporaryDir m_dir;
};

} // namespace testsupport
