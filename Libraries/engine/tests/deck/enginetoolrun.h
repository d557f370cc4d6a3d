#pragma once
// Runs the engine tool and keeps its exit code, JSON answer and error text.

#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QString>
#include <QStringList>

#include <gtest/gtest.h>

namespace decktest
{

struct ToolRun {
    int exitCode = -1;
    QJsonObject json;
    QString errors;
};

inline ToolRun tool(const QStringList& args, int timeoutMs = 120000)
{
    QProcess p;
    p.start(QStringLiteral(ULVO_ENGINETOOL_PATH), args);
    EXPECT_TRUE(p.waitForFinished(timeoutMs));
    ToolRun r;
    r.exitCode = p.exitCode();
    r.errors = QString::fromUtf8(p.readAllStandardError());
    r.json = QJsonDocument::fromJson(p.readAllStandardOutput()).object();
    return r;
}

} // namespace decktest
