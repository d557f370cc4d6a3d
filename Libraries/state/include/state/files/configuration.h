#pragma once
// Typed access to the configuration loaded into the state tree at start-up
// (string properties under "/Configuration/" and "/CrashHandling/"). Every
// accessor takes the map to read from; answers for absent keys are listed
// beside each group.

#include <QString>

#include <string>

class StateMap;

class Configuration
{
public:
    Configuration() = delete;

    static const char* const kApplicationNameKP21;
    static const char* const kApplicationNameKP22;
    static const char* const kApplicationNameKP23;
    static const char* const kApplicationNameULVODJ;
    static const char* const kApplicationNameKS05;
    static const char* const kApplicationNameTessaro;
    static const char* const kApplicationNameKT07;
    static const char* const kApplicationNameKT09;

    // Name tests: computed on a map's first call and kept with that map (each
    // map answers for its own configuration), except isKT09, which reads the
    // name at every call. Without a map: false.
    static bool isKP21(StateMap* map);
    static bool isKP22(StateMap* map);
    static bool isKP23(StateMap* map);
    static bool isULVODJ(StateMap* map);
    static bool isKS05(StateMap* map);
    static bool isTessaro(StateMap* map);
    static bool isKT07(StateMap* map);
    static bool isKT09(StateMap* map);
    static QString getName(StateMap* map);
    static QString getSkinName(StateMap* map);

    // Switches: false when absent.
    static bool isPlayer(StateMap* map);
    static bool isConsole(StateMap* map);
    static bool isEmbedded(StateMap* map);
    static bool isLaunchFullScreenEnabled(StateMap* map);
    static bool hasSplashScreen(StateMap* map);
    static bool hasMainMenu(StateMap* map);
    static bool hideBrowserOnTrackLoad(StateMap* map);
    static bool speedEditableWhenNoTrackLoaded(StateMap* map);
    static bool hasMixer(StateMap* map);
    static bool internalMixerMode(StateMap* map);
    static bool hasTrim(StateMap* map);
    static bool hasEqualizer(StateMap* map);
    static bool hasDualFilter(StateMap* map);
    static bool hasRecorder(StateMap* map);
    static bool hasDJFx(StateMap* map);
    static bool hasFxBanks(StateMap* map);
    static bool hasCrossFader(StateMap* map);
    static bool hasCueChannel(StateMap* map);
    static bool hasZoneOut(StateMap* map);
    static bool hasRiser(StateMap* map);
    static bool hasChannelVolumeControl(StateMap* map);
    static bool hasAutoGain(StateMap* map);
    static bool hasMeter(StateMap* map);
    static bool hasLimiter(StateMap* map);
    static bool hasMetronome(StateMap* map);
    static bool hasThreeNotchMicAttenuation(StateMap* map);
    static bool hasDeckLayers(StateMap* map);
    static bool isDeckTypeLocked(StateMap* map);
    static bool hasDeckProtectEnabled(StateMap* map);
    static bool forceGlobalMaster(StateMap* map);
    static bool motorizedPlatters(StateMap* map);
    static bool hasConfigurableNudgeSensitivity(StateMap* map);
    static bool masterlessSync(StateMap* map);
    static bool hasRampDownTimeControlPerDeck(StateMap* map);
    static bool hasRampDownTimeControlPerLayer(StateMap* map);
    static bool storeRampDownTime(StateMap* map);
    static bool quantizeIncludesOffState(StateMap* map);
    static bool simplifiedInstantDouble(StateMap* map);
    static bool isAutoAnalysisEnabled(StateMap* map);
    static bool hasAnalytics(StateMap* map);
    static bool integrateITunes(StateMap* map);
    static bool integrateSerato(StateMap* map);
    static bool integrateTraktor(StateMap* map);
    static bool integrateRekordBox(StateMap* map);
    static bool integrateZvx7000(StateMap* map);
    static bool ZVX7000Support(StateMap* map);
    static bool createDatabaseIfNotAlreadyThere(StateMap* map);
    static bool indicatePlayed(StateMap* map);
    static bool checkForModifiedTracks(StateMap* map);
    static bool autoSelectSingleSource(StateMap* map);
    static bool fillProfileOnDeviceChange(StateMap* map);

    // Counts: 0 when absent or not a number.
    static unsigned decimalsForSpeedDisplay(StateMap* map);
    static unsigned minimumWaveformZoom(StateMap* map);
    static unsigned defaultWaveformZoom(StateMap* map);
    static unsigned maximumWaveformZoom(StateMap* map);
    static unsigned sampleRate(StateMap* map);
    static unsigned upsamplingRate(StateMap* map);
    static unsigned defaultBufferSize(StateMap* map);
    static unsigned numberOfDecks(StateMap* map);

    // Presence of a key.
    static bool overrideSampleRate(StateMap* map);
    static bool hasUpsamplingRate(StateMap* map);
    static bool hasDefaultBufferSize(StateMap* map);
    static bool overrideBufferSize(StateMap* map);

    // "[0-9A-F]{4}" when absent.
    static QString deviceSerialTemplateArgument(StateMap* map);

    // Crash handling: upload, log redirection and retry are on when absent.
    static bool autoCrashUpload(StateMap* map);
    static bool limitUploadRate(StateMap* map);
    static bool redirectCrashpadLogOutput(StateMap* map);
    static bool retryFailedCrashReportUploadOnStartup(StateMap* map);
    // The upload address of `project`: the configuration's key, else the
    // deployment setting "CrashHandling/UploadUrl/<project>" of the settings
    // store, whose default is the address shipped for the project; empty for
    // an unknown project.
    static QString crashFileUploadUrl(StateMap* map, const QString& project);

    // Paths whose values carry access keys; dumps and logs show them masked.
    static bool isSecretPath(const std::string& path);
    // `text` as dumps and logs may show it for `path`.
    static QString maskedValue(const std::string& path, const QString& text);
};
