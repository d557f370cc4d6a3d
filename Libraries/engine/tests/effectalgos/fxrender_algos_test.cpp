// fxrender on the deck effects: every type renders clean, the listing, and
// each effect's own figures.
#include "algotestsupport.h"

#ifdef ULVO_FXRENDER_PATH

namespace
{

using namespace algotest;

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

} // namespace

#endif
