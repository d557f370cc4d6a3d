#pragma once
// A test that renders scripts through the engine tool over decks playing a
// position-encoding file (each sample its own frame index).

#include "enginetoolrun.h"

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QJsonObject>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace decktest
{

class PositionFileRenderTest : public testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(folder.isValid());
        pos = folder.filePath("pos.wav");
        ASSERT_EQ(tool({ "posfile", "--rate", "44100", "--seconds", "30", "--out", pos }).exitCode, 0);
        userData = folder.filePath("user");
        ASSERT_TRUE(QDir().mkpath(userData));
    }
    // `script` rendered for `seconds` on `decks` decks, each playing the file.
    ToolRun render(const QByteArray& script, int decks = 1, const char* seconds = "4")
    {
        const QString path = folder.filePath("script");
        QFile file(path);
        EXPECT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(script);
        file.close();
        QStringList args { "render", "--user-data", userData, "--decks", QString::number(decks), "--rate", "44100",
            "--block", "512", "--seconds", seconds, "--out", folder.filePath("out"), "--json", "--script", path };
        for (int d = 1; d <= decks; ++d)
            args << "--test-deck" << QStringLiteral("%1=%2").arg(d).arg(pos);
        return tool(args);
    }
    static QJsonObject deck(const ToolRun& r, int d)
    {
        return r.json["decks"].toObject()[QString::number(d)].toObject();
    }

    QTemporaryDir folder;
    QString pos;
    QString userData;
};

} // namespace decktest
