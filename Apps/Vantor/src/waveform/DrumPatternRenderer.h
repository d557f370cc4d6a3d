#pragma once
// Asks a drum deck to render one pad's pattern offline into a loop file,
// forwards the render's progress, announces the file with its tempo, and
// once the interface has loaded it into the chosen sampler pad names the
// clip and releases itself. It speaks to the decks only through the state
// tree. QML gets it from the script root; its own count owns it, so a
// notification still running on another thread keeps it alive.

#include "waveform/ClipRendererBase.h"

#include "state/property.h"

#include <QMutex>
#include <QString>
#include <QTimer>

#include <atomic>
#include <chrono>

class DrumPatternRenderer : public ClipRendererBase, public Property::Observer
{
    Q_OBJECT

public:
    // How long a request may take from the trigger until the loop is in
    // the pad; a renderer whose loop never arrives then releases itself.
    static constexpr std::chrono::milliseconds kDefaultLoadTimeout = std::chrono::minutes(5);

    explicit DrumPatternRenderer(const ulvo::refptr<StateMap>& stateMap);
    ~DrumPatternRenderer() override;

    // Renders pad `padIndex` of drum deck `deckIndex` and waits for the loop
    // on pad `clipIndex` of sampler deck `clipDeckIndex`. Without the deck's
    // render trigger nothing is emitted and the renderer deletes itself; a
    // second call does nothing.
    Q_INVOKABLE void render(int deckIndex, int padIndex, int clipDeckIndex, int clipIndex);

    // For requests made after the call.
    void setLoadTimeout(std::chrono::milliseconds timeout) { m_loadTimeout = timeout; }

    void stateChanged(Property* property) override;
    void stopObservingProperties();

    static QString triggerPath(int deckIndex, int padIndex);
    static QString drumDeckPrefix(int deckIndex);
    static QString samplePathPath(int clipDeckIndex, int clipIndex);

private:
    enum class Phase { Idle, Observing, Done };

    void observe(const ulvo::refptr<Property>& property);
    void onLoopPathChanged(Property* property);
    void onProgressChanged(Property* property);
    void onTempoChanged(Property* property);
    void onSamplePathChanged(Property* property);
    void onLoadTimedOut();
    // Ends the request once, from whichever thread gets there first.
    bool claimEnd();
    // Stops observing and hands the rest of the ending to the main thread.
    void finish();
    // On the main thread: stops the timer and gives up the self-reference.
    void releaseSelf();

    ulvo::refptr<Property> m_progressProperty;
    ulvo::refptr<Property> m_tempoProperty;
    ulvo::refptr<Property> m_loopPathProperty;
    ulvo::refptr<Property> m_samplePathProperty;
    mutable QMutex m_renderedPathLock;
    QString m_renderedPath;
    std::atomic<double> m_renderTempo { 0.0 };
    std::atomic<Phase> m_phase { Phase::Idle };
    std::chrono::milliseconds m_loadTimeout = kDefaultLoadTimeout;
    QTimer m_loadTimer;
    // The renderer's own reference, given up once the request has ended.
    ulvo::refptr<DrumPatternRenderer> m_self;
    // Passes spent waiting for a notification in flight to let go (main thread).
    int m_releaseWaits = 0;
};
