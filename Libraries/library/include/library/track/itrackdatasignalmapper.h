#pragma once
// Re-emits the detection signals of one track's data with the track's id and
// path, so that a listener following many analyses at once can tell them
// apart. The id and path are read when the mapper's slot runs, which for
// track data of another thread is later than the original emission.

#include "library/track/itrackdata.h"

#include "ulvo/refcounted.h"

#include <QObject>
#include <QString>

#include <cstdint>

class ITrackDataSignalMapper : public QObject, public ulvo::refcounted
{
    Q_OBJECT

public:
    // Connects to the detection signals of `trackData` (none when it is null).
    explicit ITrackDataSignalMapper(ulvo::refptr<ITrackData> trackData, QObject* parent = nullptr);
    // Leaves no connection from the track data behind; the reference to it
    // is released on the main thread.
    ~ITrackDataSignalMapper() override;
    ITrackDataSignalMapper(const ITrackDataSignalMapper&) = delete;
    ITrackDataSignalMapper& operator=(const ITrackDataSignalMapper&) = delete;

    const ulvo::refptr<ITrackData>& trackData() const { return m_trackData; }

    // Registers "int64_t" for queued connections of the mapper's signals.
    static void registerMetaTypes();
    // Drops the reference on the main thread (through a queued call when
    // called elsewhere): track data ends where its owners live.
    static void releaseOnMainThread(ulvo::refptr<ITrackData>& trackData);
    // Runs, on the main thread once its event loop has ended, the releases
    // other threads queued to it (nothing elsewhere, or while the loop runs):
    // no loop would run them any more. For the owner of a thread that let
    // track data go, once that thread has ended.
    static void runReleasesLeftPastTheMainLoop();

signals:
    void detectionStarted(QString trackPath);
    void detectionStopped(int64_t trackId, QString trackPath);
    void detectionFinished(int64_t trackId, QString trackPath, double bpm);
    void detectionProgress(int64_t trackId, QString trackPath, double progress);
    void detectionError(int64_t trackId, QString trackPath);

public slots:
    void onDetectionStarted();
    void onDetectionStopped();
    void onDetectionFinished(double bpm);
    void onDetectionProgress(double progress);
    void onDetectionError();

private:
    ulvo::refptr<ITrackData> m_trackData;
};
