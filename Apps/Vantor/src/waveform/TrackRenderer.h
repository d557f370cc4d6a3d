#pragma once
// Turns the loop region of a library track into a loop file of its own and
// hands it to the interface as a clip: names and creates the file in the
// rendered-loops folder, lets the destination's track data render the region
// from a reader of the source (on a thread of its own), forwards the progress
// and announces the file with the source's tempo and the loop's name. QML gets
// it from the script root, which passes the state tree and the track-data
// factory.

#include "waveform/ClipRendererBase.h"

#include "library/track/itrackdatafactory.h"

#include <QMutex>
#include <QString>

class TrackRenderer : public ClipRendererBase
{
    Q_OBJECT

public:
    static constexpr const char* kRenderedLoopsLocationPath = "/Client/Locations/RenderedLoopsLocation";

    TrackRenderer(const ulvo::refptr<StateMap>& stateMap, const ulvo::refptr<ITrackDataFactory>& trackDataFactory);
    ~TrackRenderer() override;

    // Renders the frames [loopIn, loopOut) of `filePath` into a new file named
    // after the source and `loopName`. A call that fails emits nothing, and so
    // does a call while a loop is being rendered. Until a render starts the
    // renderer belongs to whoever made it (QML's collector for the script
    // root's renderers); once started it deletes itself when done.
    Q_INVOKABLE void render(QString filePath, QString loopName, double loopIn, double loopOut);

    // The path of a newly created, empty destination file; empty on failure.
    QString createLoopFile(QString filePath, QString loopName);
    // The folder for rendered loops (created with its parents); empty when
    // none is configured or it cannot be created.
    QString renderedFilesLocation() const;
    // One of the eight characters a loop name may not keep in a file name.
    static bool invalidCharacter(const char& character);
    // `loopName` with every invalid character replaced by an underscore.
    static QString cleanedLoopName(const QString& loopName);

    const QString& destinationPath() const { return m_destinationPath; }

private slots:
    void onRenderingStarted();
    void onRenderingFinished();
    void onRenderingError();

private:
    void connectToTrackData(const ulvo::refptr<ITrackData>& trackData);
    static void removeOwnEmptyFile(const QString& path);
    float sourceTempo() const;

    QMutex m_fileLock;
    QString m_clipName;
    ulvo::refptr<ITrackDataFactory> m_trackDataFactory;
    ulvo::refptr<ITrackData> m_sourceTrackData;
    ulvo::refptr<ITrackData> m_destinationTrackData;
    QString m_destinationPath;
};
