#pragma once
// Renders a range of frames of an audio reader into a WAV file, chunk by
// chunk through one reused buffer. Runs once, on a thread of its own; every
// run ends with finished().
//
// The file is written under a temporary name beside the destination and
// renamed to it only when complete, and never over an existing file: a
// render can leave neither a half-written file nor a damaged original. A
// caller that created the destination empty to claim its name says so with
// setDestinationReserved(): the finished file then replaces that empty file,
// and nothing else.

#include <QObject>
#include <QString>

#include <memory>
#include <vector>

class ulvoAudioFormatReader;
class ulvoAudioFormatWriter;
class ulvoFileFormats;

class TrackRenderingJob : public QObject
{
    Q_OBJECT

public:
    static constexpr long long kRenderChunkFrames = 44100;

    // Takes the registry's ".wav" writer.
    TrackRenderingJob(const std::shared_ptr<ulvoFileFormats>& fileFormats,
        std::shared_ptr<ulvoAudioFormatReader> reader, const QString& destinationPath, double start, double end);
    // Writes through the given writer.
    TrackRenderingJob(std::unique_ptr<ulvoAudioFormatWriter> writer, std::shared_ptr<ulvoAudioFormatReader> reader,
        const QString& destinationPath, double start, double end);
    ~TrackRenderingJob() override;

    // The destination is an empty file the caller created for this render.
    void setDestinationReserved(bool reserved) { m_destinationReserved = reserved; }

    // A reader with channels, a writer and a destination.
    bool isValid() const;

    // Fills `buffer` with `frameCount` interleaved frames from `startFrame`;
    // frames outside the file are silence. False when the reader failed
    // part-way (its readFailure): a render of it would not be the track's.
    bool readFramesAsFloat(long long startFrame, long long frameCount, int channels, std::vector<float>& buffer) const;

signals:
    void renderingStarted();
    void renderingProgress(double progress);
    void renderingFinished();
    void renderingError();
    void finished();

public slots:
    void render();

private:
    // Writes the range into `temporaryPath`; false (with a warning) when the
    // writer cannot open it.
    bool writeRange(const QString& temporaryPath, long long length);
    void fail(const char* warning);

    QString m_destinationPath;
    bool m_destinationReserved = false;
    std::unique_ptr<ulvoAudioFormatWriter> m_writer;
    std::shared_ptr<ulvoAudioFormatReader> m_reader;
    double m_start = 0.0;
    double m_end = 0.0;
};
