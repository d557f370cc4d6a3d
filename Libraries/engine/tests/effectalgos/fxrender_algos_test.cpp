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
    // Plain, one name a line in the same order.
    const QStringList lines
        = QString::fromUtf8(runFxrenderRaw({ "--list-effects" }, exitCode, errors)).split('\n', Qt::SkipEmptyParts);
    EXPECT_EQ(exitCode, 0) << errors.toStdString();
    QStringList listed;
    for (const QJsonValue& name : names)
        listed << name.toString();
    EXPECT_EQ(lines, listed);
    EXPECT_EQ(lines.size(), 12);
    runFxrender({ "--list-effects", "--seconds", "1" }, exitCode, errors);
    EXPECT_EQ(exitCode, 2);
}

// `effect` with `params` and Mix at 0, at both rates and uneven block sizes,
// hands back its input sample for sample.
void expectMixZeroIsTheInput(const char* effect, const QStringList& params)
{
    for (const char* rate : { "44100", "48000" }) {
        QStringList arguments { "--effect", effect, "--rate", rate };
        for (const QString& param : params)
            arguments << "--param" << param;
        arguments += QStringList { "--param", "Mix=0", "--input", "sine:1000:-6", "--seconds", "1", "--split",
            "512,7,1024", "--json" };
        int exitCode = 0;
        QString errors;
        const QJsonObject figures = runFxrender(arguments, exitCode, errors);
        ASSERT_EQ(exitCode, 0) << errors.toStdString();
        expectClean(figures);
        EXPECT_EQ(figures["maxAbsDiffToInput"].toDouble(-1.0), 0.0) << effect << " " << rate;
    }
}

TEST(FxrenderAlgos, TheFlangerAtMixZeroIsTheInput)
{
    expectMixZeroIsTheInput("Flanger", { "Feedback=0.9" });
}

TEST(FxrenderAlgos, ThePhaserAtMixZeroIsTheInput)
{
    expectMixZeroIsTheInput("Phaser", { "Poles=6" });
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

TEST(FxrenderAlgos, TheFreeDelayEchoesAnImpulse)
{
    for (const char* rate : { "44100", "48000" }) {
        int exitCode = 0;
        QString errors;
        const QJsonObject figures
            = runFxrender({ "--effect", "DynDelay", "--rate", rate, "--param", "Time=0.5", "--param", "Mix=1",
                              "--param", "Feedback=0.5", "--input", "impulse:0.5", "--seconds", "2.6", "--json" },
                exitCode, errors);
        ASSERT_EQ(exitCode, 0) << errors.toStdString();
        expectClean(figures);
        const double sr = QString(rate).toDouble();
        const auto delay = static_cast<qint64>((1.0f + 3999.0f * 0.25f) * 0.001f * static_cast<float>(sr));
        const auto at = static_cast<qint64>(0.5 * sr);
        const QJsonArray onsets = figures["onsets"].toArray();
        ASSERT_EQ(onsets.size(), 2) << rate;
        EXPECT_EQ(onsets[0].toVariant().toLongLong(), at + delay) << rate;
        EXPECT_EQ(onsets[1].toVariant().toLongLong(), at + 2 * delay) << rate;
        EXPECT_NEAR(figures["peak"].toDouble(), 0.997, 0.002) << rate;
    }
}

TEST(FxrenderAlgos, TheBrakeIsSilentFromFrame2300AndPassesTheInputWhenOff)
{
    for (const char* rate : { "44100", "48000" }) {
        int exitCode = 0;
        QString errors;
        // The tempo makes a sixteenth of a beat 2300 frames at 44.1 kHz (as
        // long in time at 48 kHz): from the second sixteenth on, that is from
        // frame 2300, the brake stands still and silent.
        const double sixteenthFrames = std::ceil(2300.0 * QString(rate).toDouble() / 44100.0);
        const QString tempo = QString::number(QString(rate).toDouble() * 60.0 / (16.0 * sixteenthFrames), 'g', 12);
        const QJsonObject braking
            = runFxrender({ "--effect", "Brake", "--rate", rate, "--tempo", tempo, "--param", "Brake=On", "--param",
                              "Speed=0", "--input", "sine:1000:-6", "--seconds", "0.5", "--json" },
                exitCode, errors);
        ASSERT_EQ(exitCode, 0) << errors.toStdString();
        expectClean(braking);
        const QJsonArray envelope = braking["envelope"].toArray();
        ASSERT_GE(envelope.size(), 8);
        EXPECT_GT(envelope[0].toDouble(), -10.0) << rate;
        for (int sixteenth = 1; sixteenth < envelope.size(); ++sixteenth)
            EXPECT_LT(envelope[sixteenth].toDouble(), -80.0) << rate << " " << sixteenth;
        const QJsonObject off = runFxrender(
            { "--effect", "Brake", "--rate", rate, "--input", "sine:1000:-6", "--seconds", "0.5", "--json" }, exitCode,
            errors);
        ASSERT_EQ(exitCode, 0) << errors.toStdString();
        expectClean(off);
        EXPECT_LT(off["maxAbsDiffToInput"].toDouble(1.0), 1e-6) << rate;
    }
}

} // namespace

#endif
