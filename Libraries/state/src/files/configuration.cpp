#include "state/files/configuration.h"

#include "state/property.h"
#include "state/statemap.h"

#include <QDebug>
#include <QSettings>
#include <QVariant>

#include <atomic>

const char* const Configuration::kApplicationNameKP21 = "KP21";
const char* const Configuration::kApplicationNameKP22 = "KP22";
const char* const Configuration::kApplicationNameKP23 = "KP23";
const char* const Configuration::kApplicationNameULVODJ = "ULVODJ";
const char* const Configuration::kApplicationNameKS05 = "KS05";
const char* const Configuration::kApplicationNameTessaro = "Tessaro";
const char* const Configuration::kApplicationNameKT07 = "KT07";
const char* const Configuration::kApplicationNameKT09 = "KT09";

namespace
{

const char* const kSecretPrefix = "/CrashHandling/UploadUrl/";

QVariant value(StateMap* map, const char* key)
{
    return Property::getQVariant(map, key);
}

bool switchOn(StateMap* map, const char* key)
{
    return value(map, key).toBool();
}

// Crash-handling switches default to on when the key is absent.
bool switchOnByDefault(StateMap* map, const char* key)
{
    const QVariant v = value(map, key);
    return (!v.isValid() || v.isNull()) ? true : v.toBool();
}

unsigned count(StateMap* map, const char* key)
{
    bool ok = false;
    const unsigned n = value(map, key).toString().toUInt(&ok);
    return ok ? n : 0;
}

bool present(StateMap* map, const char* key)
{
    return value(map, key).isValid();
}

bool nameIs(StateMap* map, const char* name)
{
    return Configuration::getName(map) == QLatin1String(name);
}

// The name tests' places among a map's kept answers.
enum KeptName : std::size_t { KeptKP21, KeptKP22, KeptKP23, KeptULVODJ, KeptKS05, KeptTessaro, KeptKT07 };
static_assert(KeptKT07 < StateMap::kKeptAnswers, "every name test has a place");

// A name test computed on the first call with a map and kept with that map,
// so maps of different configurations (in one process) answer each for
// itself. Without a map there is no name: false, kept nowhere.
bool keptNameTest(StateMap* map, KeptName slot, const char* name)
{
    if (!map)
        return false;
    constexpr int kUnknown = 0;
    constexpr int kNo = 1;
    constexpr int kYes = 2;
    std::atomic<int>& kept = map->keptAnswer(slot);
    int answer = kept.load(std::memory_order_acquire);
    if (answer == kUnknown) {
        // No name yet (the configuration not read in): no, but nothing kept,
        // so the answer follows the name once it arrives.
        const QString current = Configuration::getName(map);
        if (current.isEmpty())
            return false;
        // Two first callers at once compute the same answer; the first stored wins.
        int expected = kUnknown;
        const int computed = current == QLatin1String(name) ? kYes : kNo;
        answer = kept.compare_exchange_strong(expected, computed, std::memory_order_acq_rel) ? computed : expected;
    }
    return answer == kYes;
}

// The upload addresses the program ships with; a deployment overrides them in
// its settings store. The host is the deployment's to choose: the default
// names no reachable host, so nothing is sent until one is configured.
QString builtInUploadUrl(const QString& project)
{
    struct Upload {
        const char* project;
        const char* path;
        const char* key;
    };
    static const Upload kUploads[] = {
        { "solvane", "/api/1388643/minidump/", "a0e4c1b97f3d28e6a5c0b1f49d7e3a82" },
        { "solvane-dev", "/api/1396885/minidump/", "c7b2e0f19a4d6c83e5b7a0d2f91c4e6b" },
        { "solvane-beta", "/api/1530159/minidump/", "e3a9d0c6b2f74e18a6d3c9b0e5f2a7d4" },
    };
    for (const Upload& upload : kUploads) {
        if (project == QLatin1String(upload.project))
            return QStringLiteral("https://crash-reports.invalid%1?sentry_key=%2")
                .arg(QLatin1String(upload.path), QLatin1String(upload.key));
    }
    return QString();
}

} // namespace

bool Configuration::isKP21(StateMap* map)
{
    return keptNameTest(map, KeptKP21, kApplicationNameKP21);
}
bool Configuration::isKP22(StateMap* map)
{
    return keptNameTest(map, KeptKP22, kApplicationNameKP22);
}
bool Configuration::isKP23(StateMap* map)
{
    return keptNameTest(map, KeptKP23, kApplicationNameKP23);
}
bool Configuration::isULVODJ(StateMap* map)
{
    return keptNameTest(map, KeptULVODJ, kApplicationNameULVODJ);
}
bool Configuration::isKS05(StateMap* map)
{
    return keptNameTest(map, KeptKS05, kApplicationNameKS05);
}
bool Configuration::isTessaro(StateMap* map)
{
    return keptNameTest(map, KeptTessaro, kApplicationNameTessaro);
}
bool Configuration::isKT07(StateMap* map)
{
    return keptNameTest(map, KeptKT07, kApplicationNameKT07);
}
bool Configuration::isKT09(StateMap* map)
{
    return nameIs(map, kApplicationNameKT09);
}

QString Configuration::getName(StateMap* map)
{
    return value(map, "/Configuration/Name").toString();
}
QString Configuration::getSkinName(StateMap* map)
{
    return value(map, "/Configuration/Skin").toString();
}

bool Configuration::isPlayer(StateMap* map)
{
    return switchOn(map, "/Configuration/Player");
}
bool Configuration::isConsole(StateMap* map)
{
    return switchOn(map, "/Configuration/Console");
}
bool Configuration::isEmbedded(StateMap* map)
{
    return isPlayer(map) || isConsole(map);
}
bool Configuration::isLaunchFullScreenEnabled(StateMap* map)
{
    return switchOn(map, "/Configuration/LaunchFullScreen");
}
bool Configuration::hasSplashScreen(StateMap* map)
{
    return switchOn(map, "/Configuration/SplashScreen");
}
bool Configuration::hasMainMenu(StateMap* map)
{
    return switchOn(map, "/Configuration/HasMainMenu");
}
bool Configuration::hideBrowserOnTrackLoad(StateMap* map)
{
    return switchOn(map, "/Configuration/HideBrowserOnTrackLoad");
}
bool Configuration::speedEditableWhenNoTrackLoaded(StateMap* map)
{
    return switchOn(map, "/Configuration/SpeedEditableWhenNoTrackLoaded");
}
bool Configuration::hasMixer(StateMap* map)
{
    return switchOn(map, "/Configuration/HasMixer");
}
bool Configuration::internalMixerMode(StateMap* map)
{
    return switchOn(map, "/Configuration/InternalMixerMode");
}
bool Configuration::hasTrim(StateMap* map)
{
    return switchOn(map, "/Configuration/Trim");
}
bool Configuration::hasEqualizer(StateMap* map)
{
    return switchOn(map, "/Configuration/Equalizer");
}
bool Configuration::hasDualFilter(StateMap* map)
{
    return switchOn(map, "/Configuration/DualFilter");
}
bool Configuration::hasRecorder(StateMap* map)
{
    return switchOn(map, "/Configuration/Recorder");
}
bool Configuration::hasDJFx(StateMap* map)
{
    return switchOn(map, "/Configuration/DJFx");
}
bool Configuration::hasFxBanks(StateMap* map)
{
    return switchOn(map, "/Configuration/FxBanks");
}
bool Configuration::hasCrossFader(StateMap* map)
{
    return switchOn(map, "/Configuration/CrossFader");
}
bool Configuration::hasCueChannel(StateMap* map)
{
    return switchOn(map, "/Configuration/CueChannel");
}
bool Configuration::hasZoneOut(StateMap* map)
{
    return switchOn(map, "/Configuration/ZoneOut");
}
bool Configuration::hasRiser(StateMap* map)
{
    return switchOn(map, "/Configuration/Riser");
}
bool Configuration::hasChannelVolumeControl(StateMap* map)
{
    return switchOn(map, "/Configuration/ChannelVolumeControl");
}
bool Configuration::hasAutoGain(StateMap* map)
{
    return switchOn(map, "/Configuration/AutoGain");
}
bool Configuration::hasMeter(StateMap* map)
{
    return switchOn(map, "/Configuration/Meter");
}
bool Configuration::hasLimiter(StateMap* map)
{
    return switchOn(map, "/Configuration/Limiter");
}
bool Configuration::hasMetronome(StateMap* map)
{
    return switchOn(map, "/Configuration/Metronome");
}
bool Configuration::hasThreeNotchMicAttenuation(StateMap* map)
{
    return switchOn(map, "/Configuration/ThreeNotchMicAttenuation");
}
bool Configuration::hasDeckLayers(StateMap* map)
{
    return switchOn(map, "/Configuration/HasDeckLayers");
}
bool Configuration::isDeckTypeLocked(StateMap* map)
{
    return switchOn(map, "/Configuration/LockDeckType");
}
bool Configuration::hasDeckProtectEnabled(StateMap* map)
{
    return switchOn(map, "/Configuration/DeckProtectEnabled");
}
bool Configuration::forceGlobalMaster(StateMap* map)
{
    return switchOn(map, "/Configuration/ForceGlobalMaster");
}
bool Configuration::motorizedPlatters(StateMap* map)
{
    return switchOn(map, "/Configuration/MotorizedPlatters");
}
bool Configuration::hasConfigurableNudgeSensitivity(StateMap* map)
{
    return switchOn(map, "/Configuration/ConfigurableNudgeSensitivity");
}
bool Configuration::masterlessSync(StateMap* map)
{
    return switchOn(map, "/Configuration/MasterlessSync");
}
bool Configuration::hasRampDownTimeControlPerDeck(StateMap* map)
{
    return switchOn(map, "/Configuration/RampDownTimePerDeck");
}
bool Configuration::hasRampDownTimeControlPerLayer(StateMap* map)
{
    return switchOn(map, "/Configuration/RampDownTimePerLayer");
}
bool Configuration::storeRampDownTime(StateMap* map)
{
    return switchOn(map, "/Configuration/StoreRampDownTime");
}
bool Configuration::quantizeIncludesOffState(StateMap* map)
{
    return switchOn(map, "/Configuration/QuantizeIncludesOffState");
}
bool Configuration::simplifiedInstantDouble(StateMap* map)
{
    return switchOn(map, "/Configuration/SimplifiedInstantDouble");
}
bool Configuration::isAutoAnalysisEnabled(StateMap* map)
{
    return switchOn(map, "/Configuration/AutoAnalysisEnabled");
}
bool Configuration::hasAnalytics(StateMap* map)
{
    return switchOn(map, "/Configuration/Analytics");
}
bool Configuration::integrateITunes(StateMap* map)
{
    return switchOn(map, "/Configuration/IntegrateITunes");
}
bool Configuration::integrateSerato(StateMap* map)
{
    return switchOn(map, "/Configuration/IntegrateSerato");
}
bool Configuration::integrateTraktor(StateMap* map)
{
    return switchOn(map, "/Configuration/IntegrateTraktor");
}
bool Configuration::integrateRekordBox(StateMap* map)
{
    return switchOn(map, "/Configuration/IntegrateRekordBox");
}
bool Configuration::integrateZvx7000(StateMap* map)
{
    return switchOn(map, "/Configuration/ZVX7000Compatibility");
}
bool Configuration::ZVX7000Support(StateMap* map)
{
    return switchOn(map, "/Configuration/ZVX7000Support");
}
bool Configuration::createDatabaseIfNotAlreadyThere(StateMap* map)
{
    return switchOn(map, "/Configuration/CreateDatabaseIfNotAlreadyThere");
}
bool Configuration::indicatePlayed(StateMap* map)
{
    return switchOn(map, "/Configuration/IndicatePlayed");
}
bool Configuration::checkForModifiedTracks(StateMap* map)
{
    return switchOn(map, "/Configuration/CheckForModifiedTracks");
}
bool Configuration::autoSelectSingleSource(StateMap* map)
{
    return switchOn(map, "/Configuration/AutoSelectSingleSource");
}
bool Configuration::fillProfileOnDeviceChange(StateMap* map)
{
    return switchOn(map, "/Configuration/FillProfileOnDeviceChange");
}

unsigned Configuration::decimalsForSpeedDisplay(StateMap* map)
{
    return count(map, "/Configuration/DecimalsForSpeedDisplay");
}
unsigned Configuration::minimumWaveformZoom(StateMap* map)
{
    return count(map, "/Configuration/MinimumWaveformZoomInSeconds");
}
unsigned Configuration::defaultWaveformZoom(StateMap* map)
{
    return count(map, "/Configuration/DefaultWaveformZoomInSeconds");
}
unsigned Configuration::maximumWaveformZoom(StateMap* map)
{
    return count(map, "/Configuration/MaximumWaveformZoomInSeconds");
}
unsigned Configuration::sampleRate(StateMap* map)
{
    return count(map, "/Configuration/SampleRate");
}
unsigned Configuration::upsamplingRate(StateMap* map)
{
    return count(map, "/Configuration/UpsamplingRate");
}
unsigned Configuration::defaultBufferSize(StateMap* map)
{
    return count(map, "/Configuration/DefaultBufferSize");
}
unsigned Configuration::numberOfDecks(StateMap* map)
{
    return count(map, "/Configuration/NumberOfDecks");
}

bool Configuration::overrideSampleRate(StateMap* map)
{
    return present(map, "/Configuration/SampleRate");
}
bool Configuration::hasUpsamplingRate(StateMap* map)
{
    return present(map, "/Configuration/UpsamplingRate");
}
bool Configuration::hasDefaultBufferSize(StateMap* map)
{
    return present(map, "/Configuration/DefaultBufferSize");
}
bool Configuration::overrideBufferSize(StateMap* map)
{
    return hasDefaultBufferSize(map);
}

QString Configuration::deviceSerialTemplateArgument(StateMap* map)
{
    const QVariant v = value(map, "/Configuration/DeviceSerialTemplateArgument");
    if (v.isValid())
        return v.toString();
    qDebug() << "static QString Configuration::deviceSerialTemplateArgument(StateMap *)"
             << "No serial found in the Configuration; Passing through wildcard serial";
    return QStringLiteral("[0-9A-F]{4}");
}

bool Configuration::autoCrashUpload(StateMap* map)
{
    return switchOnByDefault(map, "/CrashHandling/AutoUpload");
}
bool Configuration::limitUploadRate(StateMap* map)
{
    return switchOn(map, "/CrashHandling/LimitRate");
}
bool Configuration::redirectCrashpadLogOutput(StateMap* map)
{
    return switchOnByDefault(map, "/CrashHandling/RedirectLogOutput");
}
bool Configuration::retryFailedCrashReportUploadOnStartup(StateMap* map)
{
    return switchOnByDefault(map, "/CrashHandling/RetryFailedUploadOnStartup");
}

QString Configuration::crashFileUploadUrl(StateMap* map, const QString& project)
{
    const std::string key = std::string(kSecretPrefix) + project.toUtf8().toStdString();
    const QVariant configured = Property::getQVariant(map, key);
    if (configured.isValid())
        return configured.toString();
    const QSettings settings;
    return settings.value(QStringLiteral("CrashHandling/UploadUrl/") + project, builtInUploadUrl(project)).toString();
}

bool Configuration::isSecretPath(const std::string& path)
{
    return path.rfind(kSecretPrefix, 0) == 0;
}

QString Configuration::maskedValue(const std::string& path, const QString& text)
{
    if (!isSecretPath(path) || text.isEmpty())
        return text;
    return QStringLiteral("********");
}
