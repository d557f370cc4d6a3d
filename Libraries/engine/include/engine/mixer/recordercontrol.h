#pragma once
// The session recorder, the node "Recorder" under "/Engine/Mixer/Main": it
// chooses where the main mix is recorded, starts, pauses, resumes and stops
// the main channel's ChannelRecorder, publishes the running time and the
// disk-space warnings, gives a finished recording and its part files their
// final names and reports every failure as one error message that the
// recording view takes over (consumeErrorMessage).
//
// Desktop: recordings go to a per-user folder made 0700 (below
// $XDG_RUNTIME_DIR, else the temporary folder) as
// "Session_yyyy-MM-dd_HH-mm-ss.wav" and are moved to a path the injected save
// prompt answers. Embedded: they go to the chosen device's "Sessions" folder
// as "Session-0001.wav" (the lowest free number) and are renamed there to
// "FileName"; the devices are the drives controller's "RecordingDevices"
// list. Files are created exclusively; a save replaces its target
// atomically and never deletes it first, and claims the new names of the
// recording and all its parts as one set before anything moves.
//
// Everything runs on the main thread: "Record" and "Abort" notify in idle.
// The writer's part and error reports go to a queue of their own that the
// main thread drains (in idle, and during a stop before the parts are named);
// changes that arrive while a stop is saving are replayed once it is done.

#include "playback/mixer/blocks/channelrecorder.h"

#include "engine/clientpaths.h"

#include "library/librarytrack/recordingfolders.h"

#include "state/statenode.h"

#include <QDir>
#include <QFileInfo>
#include <QObject>
#include <QString>
#include <QStringList>

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <system_error>
#include <vector>

// Asks the user where to keep a finished recording: the full path to save
// under, or empty for "discard it". The desktop shell answers with a file
// dialog; the engine itself shows nothing.
class RecorderSavePrompt
{
public:
    virtual ~RecorderSavePrompt() = default;
    virtual QString askSavePath(const QString& caption, const QString& suggestedPath, const QString& filter) = 0;
};

class RecorderControl : public QObject, public RefcountedStateNode
{
    Q_OBJECT
public:
    static constexpr const char* kSessionsDirName = RecordingFolders::kSessionsDirName;
    static constexpr const char* kNodeId = "Recorder";
    static constexpr const char* kZeroTimeString = "00:00:00";
    static constexpr const char* kExtension = ".wav";
    static constexpr const char* kDevicesPath = EngineClientPaths::kRecordingDevices;
    static constexpr std::uint64_t kMiB = 1048576;
    static constexpr std::uint64_t kWarningBytes = 500 * kMiB;
    static constexpr std::uint64_t kCriticalBytes = 100 * kMiB;

    using SpaceProvider = std::function<std::filesystem::space_info(const std::filesystem::path&, std::error_code&)>;

    // The node "Recorder" under `parent` over `recorder`; the caller adds it
    // to its children.
    RecorderControl(RefcountedStateNode* parent, StateMap* map, ChannelRecorder* recorder);
    ~RecorderControl() override;

    // Main thread.
    void idle();
    void stateChanged(Property* property) override;
    void startRecording();
    [[nodiscard]] bool prepareTempDestination();
    void stopRecording(bool save);
    void pauseRecording();
    void resumeRecording();
    void saveRecording();
    void clearRecording(bool deleteFiles);
    void updateRecordTime();
    void checkDiskSpace();
    void updateRecordingActive();
    bool deviceIsSet();
    int availableDevicesCount() const;
    bool trySelectUniqueDevice();
    void deselectDevice();
    QString consumeErrorMessage();

    // Appends ".wav" unless the name ends with exactly ".wav".
    static void ensureFileSuffix(QString& name);
    // `source` to `destination`, replacing it atomically; the error text, or
    // empty on success (the source stays where it was on failure).
    static QString moveFile(const QString& destination, const QString& source);
    // Copies `source` to a new file made exclusively beside `destination`,
    // syncs it and renames it over `destination`; false (nothing left behind)
    // on failure.
    [[nodiscard]] static bool copyAndReplace(
        const std::filesystem::path& source, const std::filesystem::path& destination, std::error_code& error);
    // A bare file name: not empty, no separator, not "." or "..".
    static bool isBareFileName(const QString& name);
    // "hh:mm:ss" of whole seconds (the hour field kept in 8 bits) and the tenths.
    static QString timeText(float seconds, int& tenths);

    // The desktop recording folder, made 0700 when missing; empty (and the
    // reason logged) when it is not a folder of ours.
    static std::filesystem::path desktopRecordingFolder();

    // Without one a desktop recording is kept where it was written.
    void setSavePrompt(std::shared_ptr<RecorderSavePrompt> prompt) { m_savePrompt = std::move(prompt); }
    void setSpaceProvider(SpaceProvider provider);

    ChannelRecorder* recorder() const { return m_recorder.get(); }
    QFileInfo recordingFile() const { return m_recordingFile; }
    QStringList partFiles() const { return m_partFiles; }
    // Takes the writer's queued reports (main thread).
    void drainWriterReports();

signals:
    void recordingFailed();
    void recordingDevicesChanged();

public slots:
    void onRecordSplit(const QString& fileName);
    void onRecorderError(int code);

private:
    class RecordFilter;
    class WriterReports;
    class SaveSet;

    void stopSequence(bool save);
    void replayDeferredChanges();
    void stopForLowSpace();
    void devicesChanged();
    void onAboutToQuit();
    bool embedded() const;
    QString stringOf(const ulvo::refptr<Property>& property) const;
    void setString(const ulvo::refptr<Property>& property, const QString& text);
    void setTwoState(const ulvo::refptr<Property>& property, bool on);
    bool twoState(const ulvo::refptr<Property>& property) const;
    // Creates `file` exclusively; a clash is numbered with `separator` and
    // the number (`digits` wide, every name numbered from 1; 0: the plain
    // name first, then from 2). False when no name is free.
    [[nodiscard]] bool createExclusively(QFileInfo& file, int digits, QChar separator);
    // Claims, as one set, the saved names of the recording and its parts:
    // `target` and "<base>.partN.wav" beside it, each created empty and
    // exclusively (`target` itself is left to be replaced when
    // `replaceTarget`). When any of them is taken the whole set is named
    // "<base>_1", "_2", ... 0 when the set is claimed; else the errno, the
    // name that failed in `failed` and nothing left claimed.
    [[nodiscard]] int claimSaveSet(const QFileInfo& target, bool replaceTarget, SaveSet& set, QString& failed) const;

    const ulvo::refptr<ChannelRecorder> m_recorder;
    ulvo::refptr<RecordFilter> m_recordFilter;
    const std::shared_ptr<WriterReports> m_reports;
    ulvo::refptr<Property> m_record;
    ulvo::refptr<Property> m_recordTime;
    ulvo::refptr<Property> m_recordTimeDecimals;
    ulvo::refptr<Property> m_warningDiskSpace;
    ulvo::refptr<Property> m_criticalDiskSpace;
    ulvo::refptr<Property> m_fileName;
    ulvo::refptr<Property> m_active;
    ulvo::refptr<Property> m_abort;
    ulvo::refptr<Property> m_devices;
    std::shared_ptr<RecorderSavePrompt> m_savePrompt;
    SpaceProvider m_space;
    QString m_errorMessage;
    QFileInfo m_recordingFile;
    QStringList m_partFiles;
    // Where the last save put the recording (empty when it was discarded).
    QString m_savedPath;
    bool m_stopping = false;
    std::vector<ulvo::refptr<Property>> m_deferred;
    std::filesystem::path m_destinationFolder;
    std::filesystem::space_info m_spaceInfo { 0, 0, 0 };
};
