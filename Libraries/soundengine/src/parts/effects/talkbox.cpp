#include "soundengine/parts/effects/talkbox.h"

#include "soundengine/framework/zqutils.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <vector>

namespace
{

const char* const kVowelNames[13] = { "OO", "OU", "AU", "AH", "AA", "AE", "EA", "EE", "EH", "ER", "UH", "OH", "OO" };

struct Types {
    qkParameterTypeVowel vowel;
    qkParameterTypeFloat formant { -12.0f, 12.0f, "%.2f", "" };
    qkParameterTypeString wave { "Sine|Tri|Saw|Square|S&H|Random", -1 };
    qkParameterTypeString noteValues { "8/4|6/4|5/4|4/4|3/4|1T|2|4D|2T|4|8D|4T|8|16D|8T|16", -1 };
    qkParameterTypeFloat threshold { -60.0f, 0.0f, "%.1f", "dB" };
    qkParameterTypeExp envTime { 0.1f, 10.0f, "%.1f", "s" };
};

const Types& types()
{
    static const Types t;
    return t;
}

constexpr float kCyclesPerBeat[16] = { 1.0f / 8, 1.0f / 6, 1.0f / 5, 1.0f / 4, 1.0f / 3, 3.0f / 8, 1.0f / 2, 2.0f / 3,
    3.0f / 4, 1.0f, 4.0f / 3, 3.0f / 2, 2.0f, 8.0f / 3, 3.0f, 4.0f };

std::vector<qkParameterInfo> table()
{
    using P = qkParameterInfo;
    const Types& t = types();
    std::vector<P> rows {
        P::withDisplay("Vowel", "Vowel", 0.3f, &t.vowel),
        P::withDisplay("Formant", "Formant Shift", 0.5f, &t.formant),
        P::withDisplay("LfoSync", "LFO Sync", 0.0f, &ZqEffect::P_OffOn()),
        P::withDisplay("LfoRate", "LFO Rate", 0.5f, &ZqEffect::P_LfoRate()),
        P::withDisplay("LfoWave", "LFO Wave", 0.0f, &t.wave),
        P::withDisplay("LfoDepth", "LFO Depth", 0.5f, &ZqEffect::P_Bipolar()),
        P::withDisplay("EnvThresh", "Env Thresh", 0.5f, &t.threshold),
        P::withDisplay("EnvAttack", "Env Attack", 0.33f, &t.envTime),
        P::withDisplay("EnvRelease", "Env Release", 0.33f, &t.envTime),
        P::withDisplay("EnvDepth", "Env Depth", 0.5f, &ZqEffect::P_Bipolar()),
        P::withDisplay("Mix", "Mix", 1.0f, &ZqEffect::P_Percent()),
    };
    for (std::size_t i = 0; i < rows.size(); ++i)
        rows[i].index = static_cast<std::int32_t>(i);
    return rows;
}

constexpr float kInputCeiling = 1e4f;

float cleanInput(float x) noexcept
{
    return std::isfinite(x) ? std::clamp(x, -kInputCeiling, kInputCeiling) : 0.0f;
}

} // namespace

qkParameterTypeVowel::qkParameterTypeVowel()
    : qkParameterTypeFloat(0.0f, 1.0f, "%.2f", "")
{
}

void qkParameterTypeVowel::value2string(char* buffer, float value) const
{
    const int at = std::isfinite(value) ? std::clamp(static_cast<int>(value * 12.9f), 0, 12) : 0;
    std::snprintf(buffer, kParameterTextSize, "%s", kVowelNames[at]);
}

// The vowel loop: frames 0 ("OO") and 21 as the part has always had them; the
// others are our own, all-pole models of the vowels' first five formants at
// the lattice's rate (the row delay of 3 at 44.1 kHz), placed at the middle of
// each name's stretch, with the frames between moved linearly in the
// reflection domain (so every coefficient stays below 1 in magnitude) and a
// gain that gives each model about unit power.
const float TalkBox::coeffs[TalkBox::kFrames][TalkBox::kOrder + 1] = {
    { 0.101588f, -0.660043f, -0.906970f, 0.120793f, 0.410392f, 0.107691f, 0.335942f, 0.004782f, -0.053526f, -0.215190f,
        -0.039293f, -0.057441f, 0.169552f, 0.063175f, 0.188457f, 0.205006f, 0.013061f, 0.055000f, 0.025200f, -0.096822f,
        -0.058245f }, // 0
    { 0.083614f, -0.720884f, -0.537288f, -0.030132f, 0.468449f, -0.048296f, 0.401846f, -0.146042f, 0.098625f,
        -0.231463f, 0.112360f, -0.045679f, 0.134834f, 0.050239f, 0.149868f, 0.163029f, 0.010387f, 0.043738f, 0.020040f,
        -0.076997f, -0.046319f }, // 1
    { 0.065640f, -0.781724f, -0.167607f, -0.181058f, 0.526507f, -0.204282f, 0.467751f, -0.296867f, 0.250775f,
        -0.247736f, 0.264013f, -0.033918f, 0.100116f, 0.037303f, 0.111279f, 0.121051f, 0.007712f, 0.032476f, 0.014880f,
        -0.057171f, -0.034392f }, // 2
    { 0.047666f, -0.842565f, 0.202075f, -0.331983f, 0.584564f, -0.360269f, 0.533655f, -0.447691f, 0.402926f, -0.264009f,
        0.415666f, -0.022156f, 0.065399f, 0.024367f, 0.072691f, 0.079074f, 0.005038f, 0.021214f, 0.009720f, -0.037346f,
        -0.022466f }, // 3
    { 0.029692f, -0.903405f, 0.571757f, -0.482909f, 0.642621f, -0.516256f, 0.599559f, -0.598515f, 0.555077f, -0.280282f,
        0.567319f, -0.010394f, 0.030681f, 0.011432f, 0.034102f, 0.037096f, 0.002363f, 0.009952f, 0.004560f, -0.017520f,
        -0.010540f }, // 4
    { 0.013613f, -0.957128f, 0.900776f, -0.611329f, 0.696602f, -0.654977f, 0.655602f, -0.732406f, 0.690029f, -0.294164f,
        0.701446f, 0.000000f, 0.000000f, 0.000000f, 0.000000f, 0.000000f, 0.000000f, 0.000000f, 0.000000f, 0.000000f,
        0.000000f }, // 5
    { 0.011938f, -0.956762f, 0.920760f, -0.568704f, 0.719598f, -0.662480f, 0.636699f, -0.737607f, 0.694279f, -0.289873f,
        0.702368f, 0.000000f, 0.000000f, 0.000000f, 0.000000f, 0.000000f, 0.000000f, 0.000000f, 0.000000f, 0.000000f,
        0.000000f }, // 6
    { 0.010263f, -0.956395f, 0.940745f, -0.526080f, 0.742593f, -0.669983f, 0.617796f, -0.742808f, 0.698528f, -0.285582f,
        0.703291f, 0.000000f, 0.000000f, 0.000000f, 0.000000f, 0.000000f, 0.000000f, 0.000000f, 0.000000f, 0.000000f,
        0.000000f }, // 7
    { 0.008588f, -0.956029f, 0.960729f, -0.483456f, 0.765589f, -0.677485f, 0.598893f, -0.748008f, 0.702777f, -0.281291f,
        0.704214f, 0.000000f, 0.000000f, 0.000000f, 0.000000f, 0.000000f, 0.000000f, 0.000000f, 0.000000f, 0.000000f,
        0.000000f }, // 8
    { 0.010633f, -0.945283f, 0.950222f, -0.477834f, 0.780685f, -0.656934f, 0.614590f, -0.740433f, 0.703659f, -0.282670f,
        0.702758f, 0.000000f, 0.000000f, 0.000000f, 0.000000f, 0.000000f, 0.000000f, 0.000000f, 0.000000f, 0.000000f,
        0.000000f }, // 9
    { 0.013281f, -0.932854f, 0.934771f, -0.478212f, 0.794499f, -0.631832f, 0.635898f, -0.730787f, 0.703995f, -0.284968f,
        0.700916f, 0.000000f, 0.000000f, 0.000000f, 0.000000f, 0.000000f, 0.000000f, 0.000000f, 0.000000f, 0.000000f,
        0.000000f }, // 10
    { 0.015929f, -0.920424f, 0.919320f, -0.478590f, 0.808314f, -0.606731f, 0.657206f, -0.721140f, 0.704331f, -0.287266f,
        0.699075f, 0.000000f, 0.000000f, 0.000000f, 0.000000f, 0.000000f, 0.000000f, 0.000000f, 0.000000f, 0.000000f,
        0.000000f }, // 11
    { 0.019405f, -0.905190f, 0.895517f, -0.491226f, 0.812834f, -0.593916f, 0.670287f, -0.712706f, 0.704977f, -0.289580f,
        0.696695f, 0.000000f, 0.000000f, 0.000000f, 0.000000f, 0.000000f, 0.000000f, 0.000000f, 0.000000f, 0.000000f,
        0.000000f }, // 12
    { 0.023421f, -0.888121f, 0.866253f, -0.511877f, 0.811277f, -0.589135f, 0.677988f, -0.705064f, 0.705827f, -0.291904f,
        0.693962f, 0.000000f, 0.000000f, 0.000000f, 0.000000f, 0.000000f, 0.000000f, 0.000000f, 0.000000f, 0.000000f,
        0.000000f }, // 13
    { 0.027437f, -0.871052f, 0.836989f, -0.532528f, 0.809720f, -0.584353f, 0.685690f, -0.697423f, 0.706677f, -0.294228f,
        0.691229f, 0.000000f, 0.000000f, 0.000000f, 0.000000f, 0.000000f, 0.000000f, 0.000000f, 0.000000f, 0.000000f,
        0.000000f }, // 14
    { 0.031046f, -0.844962f, 0.820130f, -0.561209f, 0.791652f, -0.590240f, 0.693071f, -0.686750f, 0.710383f, -0.294296f,
        0.689766f, 0.000000f, 0.000000f, 0.000000f, 0.000000f, 0.000000f, 0.000000f, 0.000000f, 0.000000f, 0.000000f,
        0.000000f }, // 15
    { 0.033892f, -0.802031f, 0.826427f, -0.604880f, 0.742763f, -0.616043f, 0.699855f, -0.670421f, 0.719421f, -0.290153f,
        0.690673f, 0.000000f, 0.000000f, 0.000000f, 0.000000f, 0.000000f, 0.000000f, 0.000000f, 0.000000f, 0.000000f,
        0.000000f }, // 16
    { 0.036738f, -0.759101f, 0.832723f, -0.648550f, 0.693874f, -0.641845f, 0.706638f, -0.654092f, 0.728458f, -0.286009f,
        0.691580f, 0.000000f, 0.000000f, 0.000000f, 0.000000f, 0.000000f, 0.000000f, 0.000000f, 0.000000f, 0.000000f,
        0.000000f }, // 17
    { 0.055073f, -0.710016f, 0.816513f, -0.660769f, 0.620026f, -0.654216f, 0.689032f, -0.626793f, 0.712090f, -0.261715f,
        0.678478f, 0.000511f, 0.014126f, 0.004930f, -0.006390f, -0.002159f, -0.006464f, -0.009028f, -0.000845f,
        0.001176f, -0.001230f }, // 18
    { 0.224423f, -0.600923f, 0.580862f, -0.366334f, 0.302821f, -0.535633f, 0.433625f, -0.492547f, 0.448020f, -0.040958f,
        0.528786f, 0.006008f, 0.165985f, 0.057933f, -0.075086f, -0.025366f, -0.075950f, -0.106075f, -0.009924f,
        0.013816f, -0.014452f }, // 19
    { 0.393772f, -0.491829f, 0.345211f, -0.071900f, -0.014383f, -0.417049f, 0.178218f, -0.358302f, 0.183949f, 0.179800f,
        0.379094f, 0.011505f, 0.317843f, 0.110936f, -0.143781f, -0.048573f, -0.145435f, -0.203122f, -0.019004f,
        0.026457f, -0.027675f }, // 20
    { 0.563122f, -0.382736f, 0.109560f, 0.222535f, -0.331588f, -0.298466f, -0.077189f, -0.224056f, -0.080122f,
        0.400558f, 0.229402f, 0.017002f, 0.469702f, 0.163939f, -0.212477f, -0.071780f, -0.214921f, -0.300169f,
        -0.028084f, 0.039097f, -0.040897f }, // 21
    { 0.407314f, -0.373489f, 0.328542f, -0.095727f, -0.096555f, -0.457173f, 0.099811f, -0.346865f, 0.182121f, 0.219851f,
        0.363974f, 0.012029f, 0.332306f, 0.115984f, -0.150324f, -0.050783f, -0.152053f, -0.212364f, -0.019869f,
        0.027660f, -0.028934f }, // 22
    { 0.251505f, -0.364243f, 0.547524f, -0.413989f, 0.138478f, -0.615879f, 0.276810f, -0.469675f, 0.444364f, 0.039143f,
        0.498545f, 0.007055f, 0.194910f, 0.068029f, -0.088171f, -0.029786f, -0.089185f, -0.124560f, -0.011654f,
        0.016224f, -0.016971f }, // 23
    { 0.095697f, -0.354996f, 0.766506f, -0.732252f, 0.373511f, -0.774586f, 0.453810f, -0.592484f, 0.706607f, -0.141564f,
        0.633117f, 0.002082f, 0.057515f, 0.020074f, -0.026018f, -0.008789f, -0.026317f, -0.036755f, -0.003439f,
        0.004787f, -0.005008f }, // 24
    { 0.032298f, -0.410343f, 0.850834f, -0.843279f, 0.492667f, -0.819510f, 0.555741f, -0.641637f, 0.805572f, -0.226252f,
        0.690506f, 0.000000f, 0.000000f, 0.000000f, 0.000000f, 0.000000f, 0.000000f, 0.000000f, 0.000000f, 0.000000f,
        0.000000f }, // 25
    { 0.035433f, -0.512197f, 0.838211f, -0.805098f, 0.528392f, -0.782509f, 0.603624f, -0.637756f, 0.786976f, -0.241804f,
        0.692324f, 0.000000f, 0.000000f, 0.000000f, 0.000000f, 0.000000f, 0.000000f, 0.000000f, 0.000000f, 0.000000f,
        0.000000f }, // 26
    { 0.038569f, -0.614051f, 0.825588f, -0.766916f, 0.564118f, -0.745509f, 0.651506f, -0.633876f, 0.768379f, -0.257357f,
        0.694142f, 0.000000f, 0.000000f, 0.000000f, 0.000000f, 0.000000f, 0.000000f, 0.000000f, 0.000000f, 0.000000f,
        0.000000f }, // 27
    { 0.037690f, -0.701693f, 0.829252f, -0.756911f, 0.593859f, -0.697982f, 0.693537f, -0.639739f, 0.747173f, -0.271739f,
        0.696266f, 0.000000f, 0.000000f, 0.000000f, 0.000000f, 0.000000f, 0.000000f, 0.000000f, 0.000000f, 0.000000f,
        0.000000f }, // 28
    { 0.028492f, -0.759896f, 0.866651f, -0.805269f, 0.611205f, -0.628651f, 0.723449f, -0.665788f, 0.720559f, -0.283696f,
        0.699022f, 0.000000f, 0.000000f, 0.000000f, 0.000000f, 0.000000f, 0.000000f, 0.000000f, 0.000000f, 0.000000f,
        0.000000f }, // 29
    { 0.019295f, -0.818099f, 0.904051f, -0.853628f, 0.628550f, -0.559320f, 0.753361f, -0.691836f, 0.693946f, -0.295653f,
        0.701778f, 0.000000f, 0.000000f, 0.000000f, 0.000000f, 0.000000f, 0.000000f, 0.000000f, 0.000000f, 0.000000f,
        0.000000f }, // 30
    { 0.011001f, -0.872953f, 0.937149f, -0.891368f, 0.647329f, -0.497354f, 0.778903f, -0.715949f, 0.669938f, -0.306409f,
        0.704214f, 0.000000f, 0.000000f, 0.000000f, 0.000000f, 0.000000f, 0.000000f, 0.000000f, 0.000000f, 0.000000f,
        0.000000f }, // 31
    { 0.014748f, -0.883164f, 0.912894f, -0.787532f, 0.685206f, -0.533600f, 0.746172f, -0.714257f, 0.680680f, -0.301157f,
        0.702373f, 0.000000f, 0.000000f, 0.000000f, 0.000000f, 0.000000f, 0.000000f, 0.000000f, 0.000000f, 0.000000f,
        0.000000f }, // 32
    { 0.018496f, -0.893375f, 0.888639f, -0.683696f, 0.723084f, -0.569846f, 0.713440f, -0.712565f, 0.691422f, -0.295905f,
        0.700531f, 0.000000f, 0.000000f, 0.000000f, 0.000000f, 0.000000f, 0.000000f, 0.000000f, 0.000000f, 0.000000f,
        0.000000f }, // 33
    { 0.022243f, -0.903586f, 0.864383f, -0.579859f, 0.760961f, -0.606092f, 0.680709f, -0.710872f, 0.702165f, -0.290653f,
        0.698690f, 0.000000f, 0.000000f, 0.000000f, 0.000000f, 0.000000f, 0.000000f, 0.000000f, 0.000000f, 0.000000f,
        0.000000f }, // 34
    { 0.018535f, -0.921324f, 0.889225f, -0.530818f, 0.770958f, -0.640126f, 0.639159f, -0.726301f, 0.703420f, -0.286838f,
        0.699846f, 0.000000f, 0.000000f, 0.000000f, 0.000000f, 0.000000f, 0.000000f, 0.000000f, 0.000000f, 0.000000f,
        0.000000f }, // 35
    { 0.013122f, -0.940783f, 0.925289f, -0.494300f, 0.774583f, -0.673654f, 0.595592f, -0.745642f, 0.702507f, -0.283352f,
        0.701687f, 0.000000f, 0.000000f, 0.000000f, 0.000000f, 0.000000f, 0.000000f, 0.000000f, 0.000000f, 0.000000f,
        0.000000f }, // 36
    { 0.007710f, -0.960242f, 0.961352f, -0.457783f, 0.778207f, -0.707183f, 0.552025f, -0.764983f, 0.701595f, -0.279866f,
        0.703529f, 0.000000f, 0.000000f, 0.000000f, 0.000000f, 0.000000f, 0.000000f, 0.000000f, 0.000000f, 0.000000f,
        0.000000f }, // 37
    { 0.017106f, -0.931028f, 0.746562f, -0.372777f, 0.734574f, -0.620403f, 0.508673f, -0.678226f, 0.608777f, -0.270595f,
        0.613285f, -0.007034f, 0.020761f, 0.007736f, 0.023076f, 0.025103f, 0.001599f, 0.006735f, 0.003086f, -0.011856f,
        -0.007132f }, // 38
    { 0.038227f, -0.863282f, 0.333179f, -0.249384f, 0.653528f, -0.438380f, 0.465490f, -0.507474f, 0.443201f, -0.256743f,
        0.450141f, -0.019635f, 0.057959f, 0.021596f, 0.064422f, 0.070079f, 0.004465f, 0.018801f, 0.008614f, -0.033097f,
        -0.019910f }, // 39
    { 0.059347f, -0.795535f, -0.080204f, -0.125992f, 0.572483f, -0.256356f, 0.422308f, -0.336722f, 0.277625f,
        -0.242892f, 0.286996f, -0.032237f, 0.095157f, 0.035455f, 0.105767f, 0.115054f, 0.007330f, 0.030867f, 0.014143f,
        -0.054339f, -0.032689f }, // 40
    { 0.080468f, -0.727789f, -0.493587f, -0.002599f, 0.491437f, -0.074333f, 0.379125f, -0.165970f, 0.112050f,
        -0.229041f, 0.123852f, -0.044839f, 0.132354f, 0.049315f, 0.147112f, 0.160030f, 0.010196f, 0.042934f, 0.019671f,
        -0.075580f, -0.045467f }, // 41
};

float TalkBox::LFO::tick(ZqRandom& random) noexcept
{
    phase += increment;
    if (phase > 1.0f) {
        phase -= 1.0f;
        if (phase > 1.0f || !std::isfinite(phase))
            phase = 0.0f;
        const float previous = current;
        current = unipolarRandom(random);
        difference = previous - current;
    }
    switch (shape) {
    case kSine:
        return phase < 0.5f ? 1.0f - 8.0f * (phase - 0.25f) * (phase - 0.25f)
                            : 8.0f * (phase - 0.75f) * (phase - 0.75f);
    case kTri:
        return phase < 0.5f ? 2.0f * phase : 2.0f - 2.0f * phase;
    case kSaw:
        return phase;
    case kSquare:
        return phase < 0.5f ? 1.0f : 0.0f;
    case kSampleHold:
        return current;
    default:
        return (1.0f - phase) * difference + current;
    }
}

void TalkBox::LFO::sleep(long ticks) noexcept
{
    const float p = std::fmod(phase + static_cast<float>(ticks) * increment, 1.0f);
    phase = std::isfinite(p) ? p : 0.0f;
}

void TalkBox::LFO::jamSync(float p) noexcept
{
    if (shape == kRandom || !std::isfinite(p))
        return;
    phase = p < phase - 0.9f ? p + 1.0f : p;
}

int TalkBox::latticeDelayFor(float sampleRate) noexcept
{
    int delay = 3;
    float rate = sampleRate;
    while (rate > 64000.0f && delay < 96) {
        rate *= 0.5f;
        delay *= 2;
    }
    return delay;
}

bool TalkBox::rateFamilyFor(float sampleRate) noexcept
{
    float rate = sampleRate;
    for (int i = 0; i < 5 && rate > 64000.0f; ++i)
        rate *= 0.5f;
    return rate > 46000.0f;
}

TalkBox::TalkBox(qkDSP_Parent* parent, qkStreamInfo* info)
    : ZqEffect(table(), parent, info)
    , m_random(ZqRandom::seedFor("TalkBox", 0))
{
    m_rateHz = *qkDSP::getParameterInfo(kLfoRate);
    m_rateNotes = m_rateHz;
    m_rateNotes.type = &types().noteValues;
    prepare(sampleRate());
    for (long i = 0; i < kParameters; ++i)
        apply(i, getParameter(i));
    loadFrame(0);
}

TalkBox::~TalkBox() = default;

void TalkBox::prepare(float rate)
{
    // The lattices keep a row of states per frame of delay: sized here.
    const int delay = latticeDelayFor(rate);
    for (LatticeFilter& f : m_lattice)
        f.setCoeffs(m_reflections, kOrder, &m_gain, delay);
}

const qkParameterInfo* TalkBox::getParameterInfo(long index)
{
    if (index == kLfoRate)
        return m_sync.load(std::memory_order_relaxed) ? &m_rateNotes : &m_rateHz;
    return qkDSP::getParameterInfo(index);
}

const char* TalkBox::getData(long id, long& size)
{
    size = 0;
    if (id != kVowelPosition)
        return nullptr;
    // A copy of the single value, read whole, kept for the caller.
    m_vowelAnswer = m_published.load(std::memory_order_relaxed);
    size = sizeof(float);
    return reinterpret_cast<const char*>(&m_vowelAnswer);
}

void TalkBox::setParameter(long index, float value)
{
    if (index < 0 || index >= kParameters || !std::isfinite(value))
        return;
    qkDSP::setParameter(index, value);
    apply(index, std::clamp(getParameter(index), 0.0f, 1.0f));
    // Editors re-read the rate's record, which now has the other type.
    if (index == kLfoSync && observer())
        notifyObservers(2, kLfoRate, getParameter(kLfoRate), nullptr, 0);
}

void TalkBox::applyRate() noexcept
{
    constexpr auto relaxed = std::memory_order_relaxed;
    const float v = std::clamp(getParameter(kLfoRate), 0.0f, 1.0f);
    const float syncRate = kCyclesPerBeat[std::clamp(types().noteValues.value2int(v), 0, 15)];
    m_syncRate.store(syncRate, relaxed);
    const float perFrame = m_sync.load(relaxed) ? syncRate * static_cast<float>(streamBeatsPerFrame())
                                                : P_LfoRate().value2float(v) * samplePeriod();
    const int shape = m_shape.load(relaxed);
    const float doubled = shape == kSampleHold || shape == kRandom ? 2.0f : 1.0f;
    const auto tick = static_cast<float>(std::max(1, static_cast<int>(sampleRate() * 0.00073f)));
    const float increment = tick * perFrame * doubled;
    m_increment.store(std::isfinite(increment) ? std::clamp(increment, 0.0f, 1.0f) : 0.0f, relaxed);
}

void TalkBox::apply(long index, float v) noexcept
{
    constexpr auto relaxed = std::memory_order_relaxed;
    switch (index) {
    case kVowel:
        m_position.store(v, relaxed);
        m_published.store(v, relaxed);
        break;
    case kFormant:
        m_stretch.store((0.66f * v + 0.67f) * (m_rateFamily.load(relaxed) ? 0.91875f : 1.0f), relaxed);
        break;
    case kLfoSync:
        m_sync.store(v >= 0.5f, relaxed);
        applyRate();
        break;
    case kLfoRate:
        applyRate();
        break;
    case kLfoWave:
        m_shape.store(std::clamp(types().wave.value2int(v), 0, 5), relaxed);
        applyRate();
        break;
    case kLfoDepth: {
        const float d = v - 0.5f;
        m_lfoDepth.store(4.0f * d * std::fabs(d), relaxed);
        break;
    }
    case kEnvThresh:
        m_threshold.store(std::exp((v - 1.0f) * 6.9f), relaxed);
        break;
    case kEnvAttack:
    case kEnvRelease:
        (index == kEnvAttack ? m_attack : m_release)
            .store(1.0f - std::exp(-std::exp(10.0f - 9.0f * v) * samplePeriod()), relaxed);
        break;
    case kEnvDepth: {
        const float d = v - 0.5f;
        m_envDepth.store(std::fabs(d) < 1e-8f ? 1e-8f : d, relaxed);
        break;
    }
    case kMix:
        m_wet.store(2.0f * v - v * v, relaxed);
        break;
    default:
        break;
    }
}

void TalkBox::loadFrame(int frame) noexcept
{
    m_frame = frame;
    m_gain = coeffs[frame][0];
    std::copy(coeffs[frame] + 1, coeffs[frame] + 1 + kOrder, m_reflections);
}

void TalkBox::reset(qkStreamInfo* info) noexcept
{
    ZqEffect::reset(info);
    const float rate = sampleRate();
    m_delay = latticeDelayFor(rate);
    m_rateFamily.store(rateFamilyFor(rate), std::memory_order_relaxed);
    m_dither.seed(9999);
    m_smoothing = 1000.0f * samplePeriod();
    m_tickLength = std::max(1, static_cast<int>(rate * 0.00073f));
    m_tickCounter = 1;
    m_peak = m_envelope = 0.0f;
    takeTempo();
    for (long i = 0; i < kParameters; ++i)
        setParameter(i, getParameter(i));
    int frame = static_cast<int>(m_position.load(std::memory_order_relaxed) * kFrames);
    loadFrame(frame >= kFrames || frame < 0 ? 0 : frame);
    // On the owner's thread: the rows follow the rate's delay.
    prepare(rate);
    for (LatticeFilter& f : m_lattice)
        f.reset();
    m_smoothedWet = m_wet.load(std::memory_order_relaxed);
}

void TalkBox::resync(long flags, double beats) noexcept
{
    ZqEffect::resync(flags, beats);
    if (m_sync.load(std::memory_order_relaxed)) {
        takeTempo();
        applyRate();
    }
}

void TalkBox::tick() noexcept
{
    constexpr auto relaxed = std::memory_order_relaxed;
    // The envelope follows the peak since the last tick.
    if (m_peak <= m_threshold.load(relaxed)) {
        m_envelope += (m_envDepth.load(relaxed) - m_envelope) * m_release.load(relaxed);
    } else {
        const float attack = m_attack.load(relaxed);
        m_envelope += (1e-8f - m_envelope) * std::min(attack, m_peak * 4.0f * attack);
    }
    m_peak *= 0.9f;

    m_lfo.setShape(m_shape.load(relaxed));
    m_lfo.setRate(m_increment.load(relaxed));
    float vowel = m_lfo.tick(m_random) * m_lfoDepth.load(relaxed) + m_position.load(relaxed) + m_envelope + 8.0f;
    vowel = std::fmod(vowel, 1.0f);
    if (!std::isfinite(vowel) || vowel < 0.0f)
        vowel = 0.0f;
    m_published.store(vowel, relaxed);

    // The frame, dithered towards the next by the fraction.
    const float at = vowel * static_cast<float>(kFrames);
    int frame = static_cast<int>(at);
    if (m_dither.unipolarRandom() < at - static_cast<float>(frame))
        ++frame;
    if (frame > kFrames - 1)
        frame = 0;
    m_frame = frame;

    const float* row = coeffs[frame];
    m_gain += (row[0] - m_gain) * m_smoothing;
    const float stretch = m_stretch.load(relaxed);
    for (int j = 0; j < kOrder; ++j) {
        const float p = static_cast<float>(j) * stretch;
        const int i = static_cast<int>(p);
        const float target
            = i < kOrder - 1 ? row[1 + i] + (row[2 + i] - row[1 + i]) * (p - static_cast<float>(i)) : row[kOrder];
        m_reflections[j] += (target - m_reflections[j]) * m_smoothing;
    }
}

void TalkBox::render(float** in, float** out, long frames, long& flags, long offset) noexcept
{
    constexpr auto relaxed = std::memory_order_relaxed;
    if (frames <= 0 || !in || !out)
        return;
    const bool sync = m_sync.load(relaxed);
    if (!tailContinues(flags, frames)) {
        flags |= kOutputSilent;
        if (!sync) {
            m_lfo.setRate(m_increment.load(relaxed));
            m_lfo.sleep(frames / m_tickLength);
        }
        m_peak = m_envelope = 0.0f;
        return;
    }
    flags &= ~kOutputSilent;

    if (const qkStreamInfo* stream = streamInfo(); sync && stream) {
        m_lfo.setShape(m_shape.load(relaxed));
        const double position = (stream->getCurrentBeat() - stream->getReferenceBeat()) * m_syncRate.load(relaxed);
        const double phase = std::fmod(position + 1.0, 1.0);
        m_lfo.jamSync(static_cast<float>(phase < 0.0 ? phase + 1.0 : phase));
    }

    const float wet = m_wet.load(relaxed);
    float delta = (wet - m_smoothedWet) * dezipStep();
    if (std::fabs(delta) < SILENT) {
        m_smoothedWet = wet;
        delta = 0.0f;
    }

    const float* inL = in[0] + offset;
    const float* inR = in[1] + offset;
    float* outL = out[0] + offset;
    float* outR = out[1] + offset;
    for (long k = 0; k < frames; ++k) {
        const float xL = cleanInput(inL[k]) + DENORM;
        const float xR = cleanInput(inR[k]) + DENORM;
        m_peak = std::max(m_peak, std::fabs(xL + xR));
        if (--m_tickCounter <= 0) {
            m_tickCounter = m_tickLength;
            tick();
        }
        float uL = xL, uR = xR;
        m_lattice[0].render(&uL, 1, 1);
        m_lattice[1].render(&uR, 1, 1);
        m_smoothedWet += delta;
        outL[k] = (uL - xL) * m_smoothedWet + xL;
        outR[k] = (uR - xR) * m_smoothedWet + xR;
    }
}
