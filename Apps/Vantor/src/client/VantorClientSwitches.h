#pragma once
// What the program's command line decides for the machinery the client
// builds: whether track decks stretch, and how the analysers run. Each
// switch counts only as a whole argument in this spelling.

#include "playback/deck/trackdecksettings.h"
#include "library/analysislink/analysismanager.h"

#include <QStringList>

struct VantorClientSwitches {
    // Every load of a track deck plays unstretched.
    static constexpr const char* kDisableStretch = "-disableElastiqueOnTrackDeck";
    // One analyser, whatever count the configuration asks for.
    static constexpr const char* kOnlyOneAnalyzer = "-onlyOneAnalyzer";
    // The analysers' output is dropped instead of logged.
    static constexpr const char* kNoAnalyzerOutput = "-noAnalyzerOutput";
    // "-discoPort <value>": the value is handed on to every analyser (the
    // program's own discovery reads the same switch).
    static constexpr const char* kDiscoveryPort = "-discoPort";

    TrackDeckSettings trackDecks;
    // File transfer over the network is on (VantorApp::isFileTransferEnabled):
    // the client makes the network file service.
    bool fileTransfer = false;
    // The analysis manager's setup (the analyser program is looked up).
    AnalysisManager::Setup analysis;

    static VantorClientSwitches fromArguments(const QStringList& arguments);
};
