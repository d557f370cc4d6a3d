#pragma once
// The set save and restore of a pad deck: writes the deck's whole subtree to
// a set state file (".jdrumset", ".jclipset") and restores it from one, and
// exports it as a set package (".drumset", ".clipset") carrying the pads'
// audio, with each "SamplePath" pointed at the package's own copy. The
// file keys the subtree by the deck node's id ("ZIR", "Sampler"), not by the
// deck number, so a set saved on one deck loads on any deck of its kind.
//
// Saving over an existing file asks the user first through an
// OverwriteQuestion; without one an existing file is never replaced. A load
// starts a countdown of kLoadCountdownTicks idle ticks during which the deck
// is "in load" and further loads are refused.
//
// Used on the thread that delivers the deck's property changes (the idle
// thread for changes made in the interface).

#include "state/files/stateserializer.h"

#include "ulvo/refcounted.h"

#include <QString>
#include <QStringList>

#include <atomic>

class RefcountedStateNode;
class StateMap;

// Whether an existing set file may be replaced. The program asks the user
// with a modal box on the interface thread; tests answer with their own.
class OverwriteQuestion
{
public:
    static constexpr const char* kText = "File exists!";
    static constexpr const char* kInformativeText = "Overwrite existing file?";

    virtual ~OverwriteQuestion() = default;
    // True when the answer is "Save"; blocks until answered.
    virtual bool mayOverwrite(const QString& path) = 0;
};

class DJPadDeckSaveAndRestore : public StateTransformer
{
public:
    static constexpr int kLoadCountdownTicks = 3;

    // `node` is the owning deck (not owned; it outlives this object as this
    // object is one of its bases). `deckIndex` counts from 0.
    DJPadDeckSaveAndRestore(int deckIndex, int padCount, QString stateFileExtension, QString packageExtension,
        QString versionText, QString setsFolder, QString importedAudioFolder, QString deckKind,
        RefcountedStateNode* node);
    ~DJPadDeckSaveAndRestore() override;

    DJPadDeckSaveAndRestore(const DJPadDeckSaveAndRestore&) = delete;
    DJPadDeckSaveAndRestore& operator=(const DJPadDeckSaveAndRestore&) = delete;

    // Asked before an existing file is replaced; null (the default) refuses
    // every overwrite. Not owned: the program keeps it alive.
    void setOverwriteQuestion(OverwriteQuestion* question) noexcept { m_question = question; }
    OverwriteQuestion* overwriteQuestion() const noexcept { return m_question; }

    // Writes the deck's subtree, sample paths unchanged, to `name`: an
    // existing absolute file path ending in the state-file extension, or else
    // a set name (one path component) saved as name + extension in the sets
    // folder. False for an empty or unsafe name, a declined overwrite, or a
    // failed write (an existing file then stays as it was).
    [[nodiscard]] bool saveState(const QString& name);
    // Restores the deck from the set state file at `path`. Refused (nothing
    // changed, no countdown) for an empty path, a running countdown or a path
    // not ending in the state-file extension; false too when the file holds no
    // subtree for this deck's node id or its contents are refused.
    [[nodiscard]] bool loadState(const QString& path);

    // Writes the set package `packagePath` (ending in the package extension):
    // the deck's subtree with every pad's sample path rewritten to
    // "$ImportedAudio/<kind>/<name>", a file name unique within the package
    // (/a/kick.wav and /b/kick.wav become kick.wav and kick(2).wav; pads on
    // one file share its name), and the pads' audio. The state file is
    // written in a private temporary folder, so a file of its name beside
    // the package is never touched. False, and an older package unchanged,
    // when the package cannot be written whole.
    [[nodiscard]] bool exportStateAndAudio(const QString& packagePath);
    // During an export: a pad's sample path as the package names it; every
    // other state passes unchanged.
    State transformState(QString path, State state) override;
    // The packed name of each pad in the last export (empty for a pad
    // without sample or one sharing an earlier pad's file).
    const QStringList& packedNames() const noexcept { return m_packedNames; }

    // The deck's idle tick: one step of the load countdown.
    void countDownLoad() noexcept;
    bool inLoad() const noexcept { return m_loadCountdown.load(std::memory_order_acquire) != 0; }
    int loadCountdown() const noexcept { return m_loadCountdown.load(std::memory_order_acquire); }

    // "/Engine/Deck<n>/<node id>/".
    const QString& deckRootPath() const noexcept { return m_deckRootPath; }
    const QString& nodeId() const noexcept { return m_nodeId; }
    const QString& stateFileExtension() const noexcept { return m_stateFileExtension; }
    const QString& packageExtension() const noexcept { return m_packageExtension; }
    int padCount() const noexcept { return m_padCount; }
    const QString& deckKind() const noexcept { return m_deckKind; }
    // Where sets saved by name go; empty when the location is not known.
    const QString& setsFolder() const noexcept { return m_setsFolder; }
    // The imported-audio folder + "/" + deck kind, where imported sets' audio lies.
    const QString& importedAudioDeckFolder() const noexcept { return m_importedAudioDeckFolder; }
    // "$ImportedAudio/" + deck kind + "/", how sample paths name that folder.
    const QString& importedAudioToken() const noexcept { return m_importedAudioToken; }
    // The file `name` is saved to, or empty when it names none (see saveState).
    QString saveTarget(const QString& name) const;

private:
    // The current sample path of pad `pad` (from 1).
    QString samplePath(int pad) const;
    // The file pad `pad` (from 1) plays: its sample path with the imported-
    // audio token resolved.
    QString audioPath(int pad) const;
    QString samplePathProperty(int pad) const;
    // One empty packed name per pad.
    void clearPackedNames();

    const ulvo::refptr<StateMap> m_map;
    const int m_padCount;
    const QString m_stateFileExtension;
    const QString m_packageExtension;
    const QString m_deckRootPath;
    const QString m_versionText;
    const QString m_setsFolder;
    const QString m_deckKind;
    const QString m_importedAudioDeckFolder;
    const QString m_importedAudioToken;
    const QString m_nodeId;
    RefcountedStateNode* const m_node;
    OverwriteQuestion* m_question = nullptr;
    QStringList m_packedNames;
    std::atomic<int> m_loadCountdown { 0 };
};
