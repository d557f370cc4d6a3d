// fxrender on the deck effects: every type renders clean, the listing, and
// each effect's own figures.
#include "algotestsupport.h"

#ifdef ULVO_FXRENDER_PATH

namespace
{

using namespace algotest;

TEST(FxrenderAlgos, EveryListedTypeRendersClean)
{
    int exitCode = 0;
    QString errors;
    const QJsonArray names
        = QJsonDocument::fromJson(runFxrenderRaw({ "--list-effects", "--json" }, exitCode, errors)).array();
    ASSERT_EQ(exitCode, 0) << errors.toStdString();
    ASSERT_FALSE(names.isEmpty());
    for (const QJsonValue& name : names) {
        for (const char* input : { "noise:7", "impulse:0.1" }) {
            const QJsonObject figures = runFxrender({ "--effect", name.toString(), "--input", input, "--seconds", "1",
                                                        "--split", "512,1,64,1024", "--json" },
                exitCode, errors);
            ASSERT_EQ(exitCode, 0) << name.toString().toStdString() << ": " << errors.toStdString();
            expectClean(figures);
            EXPECT_EQ(figures["effect"].toString(), name.toString());
        }
    }
    runFxrender({ "--effect", "flanger", "--json" }, exitCode, errors);
    EXPECT_EQ(exitCode, 2);
    EXPECT_TRUE(errors.contains("no such effect")) << errors.toStdString();
    runFxrender({ "--list-effects" }, exitCode, errors);
    EXPECT_EQ(exitCode, 2);
}

TEST(FxrenderAlgos, TheFlangerAtMixZeroIsTheInput)
{
    for (const char* rate : { "44100", "48000" }) {
        int exitCode = 0;
        QString errors;
        const QJsonObject figures
            = runFxrender({ "--effect", "Flanger", "--rate", rate, "--param", "Mix=0", "--param", "Feedback=0.9",
                              "--input", "sine:1000:-6", "--seconds", "1", "--split", "512,7,1024", "--json" },
                exitCode, errors);
        ASSERT_EQ(exitCode, 0) << errors.toStdString();
        expectClean(figures);
        EXPECT_EQ(figures["maxAbsDiffToInput"].toDouble(-1.0), 0.0) << rate;
    }
}

TEST(FxrenderAlgos, ThePhaserAtMixZeroIsTheInput)
{
    for (const char* rate : { "44100", "48000" }) {
        int exitCode = 0;
        QString errors;
        const QJsonObject figures
            = runFxrender({ "--effect", "Phaser", "--rate", rate, "--param", "Poles=6", "--param", "Mix=0", "--input",
                              "sine:1000:-6", "--seconds", "1", "--split", "512,7,1024", "--json" },
                exitCode, errors);
        ASSERT_EQ(exitCode, 0) << errors.toStdString();
        expectClean(figures);
        EXPECT_EQ(figures["maxAbsDiffToInput"].toDouble(-1.0), 0.0) << rate;
    }
}

TEST(FxrenderAlgos, TheDecimatorDefaultsKeepTheLevel)
{
    for (const char* rate : { "44100", "48000" }) {
        int exitCode = 0;
        QString errors;
        const QJsonObject figures = runFxrender({ "--effect", "Decimator", "--rate", rate, "--input", "sine:1000:-6",
                                                    "--seconds", "1", "--measure", "1000", "--json" },
            exitCode, errors);
        ASSERT_EQ(exitCode, 0) << errors.toStdString();
        expectClean(figures);
        EXPECT_NEAR(figures["gainDb"].toObject()["1000"].toDouble(99.0), 0.0, 0.01) << rate;
    }
}

} // namespace

#endif
