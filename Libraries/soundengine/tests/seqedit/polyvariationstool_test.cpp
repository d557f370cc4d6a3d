// enginetool part drives the poly step sequencer's variations through its
// data lines: three randomises (data 126) and three browse-backs (127) give
// the loaded pattern back, browsing forward (128) the variations again, and
// the same --seed twice gives the same variations; --models shows the
// browser's directions and the undo model.
#include "testsupport/besideprogram.h"

#include <QByteArray>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>

#ifndef ULVO_ENGINETOOL_PATH
#error "the build names enginetool"
#endif

namespace polyvariationstooltest
{

// A packed pattern of four beats: a kick, a snare, eighth-note hats and a sparse percussion lane.
QByteArray packedPattern()
{
    QByteArray out(50, '\0');
    const float length = 4.0f;
    std::memcpy(out.data(), &length, 4);
    const auto noteAt = [](int lane, int step) {
        switch (lane) {
        case 0:
            return step % 8 == 0;
        case 1:
            return step % 8 == 4;
        case 2:
            return step % 2 == 0;
        case 3:
            return step == 3 || step == 14 || step == 22;
        default:
            return false;
        }
    };
    for (int lane = 0; lane < 12; ++lane) {
        const float stepLength = 0.125f;
        const std::int32_t header[5] = { 32, 0, 32, lane < 4 ? 1 : 0, 0 };
        out.append(reinterpret_cast<const char*>(&stepLength), 4);
        out.append(reinterpret_cast<const char*>(header), 20);
        for (int group = 0; group < 16; ++group) {
            unsigned char mask = 0;
            for (int j = 0; j < 8; ++j)
                mask = static_cast<unsigned char>(mask | ((group < 4 && noteAt(lane, 8 * group + j)) ? 1u << j : 0u));
            out.append(static_cast<char>(mask));
            for (int j = 0; j < 8; ++j) {
                if (!(mask & (1u << j)))
                    continue;
                const std::int32_t flags[2] = { 1, 70 + 10 * lane + j };
                const float rest[6] = { 0.0f, 1.0f, 0.0f, 1.0f, 0.0f, 0.5f };
                out.append(reinterpret_cast<const char*>(flags), 8);
                out.append(reinterpret_cast<const char*>(rest), 24);
            }
        }
    }
    return out;
}

// The packed edit pattern (data 83, Patt1) after `lines`, and the browse directions (data 129) then.
struct Result {
    int exitCode = -1;
    QByteArray err;
    QString pattern;
    int directions = -1;
    QJsonObject models; // the poly step sequencer's entry of --models
};

Result run(const QString& lines, const QStringList& extra = {})
{
    QTemporaryDir dir;
    QFile pattern(dir.filePath("pattern.bin"));
    EXPECT_TRUE(pattern.open(QIODevice::WriteOnly));
    pattern.write(packedPattern());
    pattern.close();
    QFile events(dir.filePath("events.txt"));
    EXPECT_TRUE(events.open(QIODevice::WriteOnly));
    events.write(QStringLiteral("at 0 part 0 data Patt1 @%1\n"
                                "at 0 part 0 param LoopEnd1 0.25\n"
                                "at 0 part 0 param RandomMode 0.8\n"
                                "at 0 part 0 param RandParamTim 1\n")
                     .arg(dir.filePath("pattern.bin"))
                     .toUtf8());
    events.write(lines.toUtf8());
    events.close();
    QProcess process;
    const QStringList args { "part", "PolyStepSequencer", "--rate", "48000", "--block", "256", "--tempo", "120",
        "--seconds", "0.5", "--events", dir.filePath("events.txt"), "--get", "83", "--get", "129", "--models",
        "--json" };
    process.start(testsupport::besideProgram(ULVO_ENGINETOOL_PATH), args + extra);
    EXPECT_TRUE(process.waitForFinished(60000));
    Result r;
    r.exitCode = process.exitCode();
    r.err = process.readAllStandardError();
    const QJsonObject json = QJsonDocument::fromJson(process.readAllStandardOutput()).object();
    const QJsonArray gets = json.value("gets").toArray();
    for (const QJsonValue& entry : json.value("models").toArray()) {
        if (entry.toObject().value("type").toString() == QLatin1String("PolyStepSequencer"))
            r.models = entry.toObject();
    }
    EXPECT_EQ(gets.size(), 2) << r.err.toStdString();
    if (gets.size() == 2) {
        r.pattern = gets.at(0).toObject().value("hex").toString();
        r.directions = gets.at(1).toObject().value("ints").toArray().at(0).toInt();
    }
    return r;
}

QString repeated(const QString& line, int times)
{
    QString out;
    for (int i = 0; i < times; ++i)
        out += line;
    return out;
}

TEST(PolyVariationsTool, ThreeRandomisesAndThreeBrowseBacksReturnTheBase)
{
    const Result base = run({});
    ASSERT_EQ(base.exitCode, 0) << base.err.toStdString();
    EXPECT_FALSE(base.pattern.isEmpty());
    EXPECT_EQ(base.directions, 0);
    const QString randomise = repeated(QStringLiteral("at 0.1 data 126 i32:0\n"), 3);
    const Result varied = run(randomise);
    EXPECT_NE(varied.pattern, base.pattern);
    EXPECT_EQ(varied.directions, 1) << "back only";
    const Result back = run(randomise + repeated(QStringLiteral("at 0.2 data 127 i32:0\n"), 3));
    EXPECT_EQ(back.pattern, base.pattern) << "the loaded pattern again";
    EXPECT_EQ(back.directions, 2) << "forward only";
    EXPECT_FALSE(back.models.value("browse").toObject().value("back").toBool());
    EXPECT_TRUE(back.models.value("browse").toObject().value("forward").toBool());
    EXPECT_TRUE(back.models.value("undo").toObject().value("undoAvailable").toBool()) << "the randomises are undoable";
    const Result forward = run(randomise + repeated(QStringLiteral("at 0.2 data 127 i32:0\n"), 3)
        + repeated(QStringLiteral("at 0.3 data 128 i32:0\n"), 3));
    EXPECT_EQ(forward.pattern, varied.pattern) << "forward to the newest variation";
}

TEST(PolyVariationsTool, TheSameSeedGivesTheSameVariations)
{
    const QString randomise = repeated(QStringLiteral("at 0.1 data 126 i32:0\n"), 2);
    const Result a = run(randomise, { "--seed", "17" });
    const Result b = run(randomise, { "--seed", "17" });
    const Result c = run(randomise, { "--seed", "18" });
    ASSERT_EQ(a.exitCode, 0) << a.err.toStdString();
    EXPECT_EQ(a.pattern, b.pattern);
    EXPECT_NE(a.pattern, c.pattern);
}

} // namespace polyvariationstooltest
