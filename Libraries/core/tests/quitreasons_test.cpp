#include "ulvo/quitreasons.h"

#include "testsupport/logcapture.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

namespace
{

using testsupport::LogCapture;

// Points the runtime folder at a private temporary folder and starts from a
// writer without a reason and with writing off.
class QuitReasonWriterTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(m_runtime.isValid());
        m_previous = qgetenv("XDG_RUNTIME_DIR");
        qputenv("XDG_RUNTIME_DIR", m_runtime.path().toUtf8());
        QuitReasonWriter::setWriteEnabled(false);
        QuitReasonWriter::resetReason();
    }
    void TearDown() override
    {
        QuitReasonWriter::setWriteEnabled(false);
        QuitReasonWriter::resetReason();
        qputenv("XDG_RUNTIME_DIR", m_previous);
    }

    QString path() const { return m_runtime.filePath("engine-quit-reason"); }
    QByteArray content() const
    {
        QFile file(path());
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<missing>");
    }

    QTemporaryDir m_runtime;
    QByteArray m_previous;
};

TEST_F(QuitReasonWriterTest, FileLivesInThePrivateRuntimeFolder)
{
    EXPECT_EQ(QuitReasonWriter::filePath(), path());
    const auto permissions = QFileInfo(m_runtime.path()).permissions();
    EXPECT_FALSE(permissions & (QFile::ReadGroup | QFile::WriteGroup | QFile::ReadOther | QFile::WriteOther));
}

TEST_F(QuitReasonWriterTest, EveryReasonIsWrittenWithItsText)
{
    QuitReasonWriter::setWriteEnabled(true);
    const std::pair<QuitReasons::Reason, const char*> reasons[] = {
        { QuitReasons::Poweroff, "Poweroff" },
        { QuitReasons::Reboot, "Reboot" },
        { QuitReasons::UpdateFromLoader, "UpdateFromLoader" },
        { QuitReasons::UpdateFromFile, "UpdateFromFile" },
        { QuitReasons::UpdateFirmware, "UpdateFirmware" },
        { QuitReasons::TestApp, "TestApp" },
        { QuitReasons::ControllerMode, "ControllerMode" },
    };
    for (const auto& [reason, text] : reasons) {
        QuitReasonWriter::writeReason(reason);
        EXPECT_EQ(QuitReasonWriter::currentReason(), reason);
        EXPECT_EQ(content(), text);
    }
}

TEST_F(QuitReasonWriterTest, PoweroffRightAfterStartIsRecorded)
{
    EXPECT_EQ(QuitReasonWriter::currentReason(), QuitReasons::None);
    QuitReasonWriter::setWriteEnabled(true);
    QuitReasonWriter::writeReason(QuitReasons::Poweroff);
    EXPECT_EQ(content(), "Poweroff");
}

TEST_F(QuitReasonWriterTest, WritingOffStoresTheReasonUntilSwitchedOn)
{
    QuitReasonWriter::writeReason(QuitReasons::Reboot);
    EXPECT_EQ(QuitReasonWriter::currentReason(), QuitReasons::Reboot);
    EXPECT_FALSE(QFile::exists(path()));
    QuitReasonWriter::setWriteEnabled(true);
    EXPECT_EQ(content(), "Reboot");
}

TEST_F(QuitReasonWriterTest, ResetRemovesTheFileAndNothingIsWrittenAfterwards)
{
    QuitReasonWriter::setWriteEnabled(true);
    QuitReasonWriter::writeReason(QuitReasons::TestApp);
    ASSERT_TRUE(QFile::exists(path()));
    QuitReasonWriter::resetReason();
    EXPECT_EQ(QuitReasonWriter::currentReason(), QuitReasons::None);
    EXPECT_FALSE(QFile::exists(path()));

    QuitReasonWriter::setWriteEnabled(false);
    QuitReasonWriter::setWriteEnabled(true);
    EXPECT_FALSE(QFile::exists(path()));

    testsupport::LogCapture capture;
    QuitReasonWriter::resetReason();
    EXPECT_TRUE(capture.messages().isEmpty());
}

TEST_F(QuitReasonWriterTest, UnchangedReasonDoesNotRewrite)
{
    QuitReasonWriter::setWriteEnabled(true);
    QuitReasonWriter::writeReason(QuitReasons::UpdateFromFile);
    ASSERT_TRUE(QFile::remove(path()));
    QuitReasonWriter::writeReason(QuitReasons::UpdateFromFile);
    EXPECT_FALSE(QFile::exists(path()));
    QuitReasonWriter::writeReason();
    EXPECT_EQ(content(), "UpdateFromFile");
}

TEST_F(QuitReasonWriterTest, PlantedSymlinkIsNotFollowed)
{
    const QString victim = m_runtime.filePath("victim");
    {
        QFile file(victim);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("precious");
    }
    ASSERT_TRUE(QFile::link(victim, path()));

    testsupport::LogCapture capture;
    QuitReasonWriter::setWriteEnabled(true);
    QuitReasonWriter::writeReason(QuitReasons::Reboot);
    const QStringList messages = capture.messages();
    ASSERT_EQ(messages.size(), 1);
    EXPECT_TRUE(messages[0].startsWith("warning: Unable to write quit reason to file! Error:"))
        << messages[0].toStdString();

    QFile file(victim);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_EQ(file.readAll(), "precious");

    // Resetting removes the link itself, not its target.
    QuitReasonWriter::resetReason();
    EXPECT_FALSE(QFileInfo(path()).isSymLink());
    EXPECT_TRUE(QFile::exists(victim));
}

} // namespace
