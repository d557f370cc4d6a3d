#include "waveform/DrumPatternRenderer.h"

#include "state/translator.h"
#include "state/translators/actiontranslators.h"
#include "state/translators/doubletranslator.h"
#include "state/translators/normalizedfloattranslator.h"
#include "state/translators/stringtranslator.h"

#include <QFileInfo>
#include <QMutexLocker>
#include <QtDebug>

#include <optional>

namespace
{

// A value read through the property's translator of the expected kind;
// nothing when the translator is of another kind.
std::optional<QString> stringOf(Property* property)
{
    const ulvo::refptr<Translator> translator = property->translator();
    auto* const typed = qobject_cast<StringTranslator*>(translator.get());
    return typed ? std::optional<QString>(typed->string()) : std::nullopt;
}

std::optional<double> normalizedOf(Property* property)
{
    const ulvo::refptr<Translator> translator = property->translator();
    auto* const typed = qobject_cast<NormalizedFloatTranslator*>(translator.get());
    return typed ? std::optional<double>(typed->value()) : std::nullopt;
}

std::optional<double> doubleOf(Property* property)
{
    const ulvo::refptr<Translator> translator = property->translator();
    auto* const typed = qobject_cast<DoubleTranslator*>(translator.get());
    return typed ? std::optional<double>(typed->value()) : std::nullopt;
}

} // namespace

DrumPatternRenderer::DrumPatternRenderer(const ulvo::refptr<StateMap>& stateMap)
    : ClipRendererBase(stateMap)
{
    // The properties reach their observers through weak references, which
    // only a counted object answers. The renderer holds itself until its
    // request ends; a notification in flight then holds it a little longer.
    m_self = this;
    m_loadTimer.setSingleShot(true);
    connect(&m_loadTimer, &QTimer::timeout, this, &DrumPatternRenderer::onLoadTimedOut);
}

DrumPatternRenderer::~DrumPatternRenderer()
{
    stopObservingProperties();
    // Deleted by its owner before its request ended: the hold on itself is
    // given up without a release, which would delete it a second time.
    (void)m_self.detach();
}

QString DrumPatternRenderer::triggerPath(int deckIndex, int padIndex)
{
    return QStringLiteral("/Engine/Deck%1/ZIR/Pad%2/OfflineRenderPattern").arg(deckIndex).arg(padIndex);
}

QString DrumPatternRenderer::drumDeckPrefix(int deckIndex)
{
    return QStringLiteral("/Engine/Deck%1/ZIR/").arg(deckIndex);
}

QString DrumPatternRenderer::samplePathPath(int clipDeckIndex, int clipIndex)
{
    return QStringLiteral("/Engine/Deck%1/Sampler/Pad%2/SamplePath").arg(clipDeckIndex).arg(clipIndex);
}

void DrumPatternRenderer::render(int deckIndex, int padIndex, int clipDeckIndex, int clipIndex)
{
    if (m_phase.load(std::memory_order_acquire) != Phase::Idle) {
        qWarning() << "DrumPatternRenderer::render() A pattern is being rendered already!";
        return;
    }
    const ulvo::refptr<StateMap>& map = stateMap();
    const QString trigger = triggerPath(deckIndex, padIndex);
    const ulvo::refptr<Property> triggerProperty = map ? map->findProperty(trigger.toStdString()) : nullptr;
    const ulvo::refptr<Translator> triggerTranslator = triggerProperty ? triggerProperty->translator() : nullptr;
    auto* const action = qobject_cast<ActionTriggerTranslator*>(triggerTranslator.get());
    if (!action) {
        // Nobody would ever answer: the renderer has nothing left to do.
        qWarning() << "DrumPatternRenderer::render() No pattern render trigger at" << trigger;
        m_phase.store(Phase::Done, std::memory_order_release);
        finish();
        return;
    }

    // All four are kept before any of them is observed: notifications
    // compare against them from other threads.
    const std::string prefix = drumDeckPrefix(deckIndex).toStdString();
    m_progressProperty = map->findProperty(prefix + "RenderProgress");
    m_tempoProperty = map->findProperty(prefix + "RenderTempo");
    m_loopPathProperty = map->findProperty(prefix + "RenderedDrumLoopPath");
    m_samplePathProperty = map->findProperty(samplePathPath(clipDeckIndex, clipIndex).toStdString());
    observe(m_progressProperty);
    observe(m_tempoProperty);
    observe(m_loopPathProperty);
    observe(m_samplePathProperty);

    m_phase.store(Phase::Observing, std::memory_order_release);
    m_loadTimer.start(m_loadTimeout);
    action->toggle(true);
}

void DrumPatternRenderer::observe(const ulvo::refptr<Property>& property)
{
    if (property)
        property->addObserver(this);
}

void DrumPatternRenderer::stopObservingProperties()
{
    for (const ulvo::refptr<Property>* property :
        { &m_progressProperty, &m_tempoProperty, &m_loopPathProperty, &m_samplePathProperty }) {
        if (*property)
            (*property)->removeObserver(this);
    }
}

void DrumPatternRenderer::stateChanged(Property* property)
{
    if (!property || m_phase.load(std::memory_order_acquire) != Phase::Observing)
        return;
    if (property == m_loopPathProperty.get())
        onLoopPathChanged(property);
    else if (property == m_progressProperty.get())
        onProgressChanged(property);
    else if (property == m_tempoProperty.get())
        onTempoChanged(property);
    else if (property == m_samplePathProperty.get())
        onSamplePathChanged(property);
}

void DrumPatternRenderer::onLoopPathChanged(Property* property)
{
    const std::optional<QString> value = stringOf(property);
    if (!value)
        return;
    const QString& path = *value;
    {
        const QMutexLocker lock(&m_renderedPathLock);
        m_renderedPath = path;
    }
    if (!path.isEmpty())
        emit loadClip(path, static_cast<float>(m_renderTempo.load(std::memory_order_acquire)));
}

void DrumPatternRenderer::onProgressChanged(Property* property)
{
    if (const std::optional<double> progress = normalizedOf(property))
        emit renderingProgress(*progress);
}

void DrumPatternRenderer::onTempoChanged(Property* property)
{
    if (const std::optional<double> tempo = doubleOf(property))
        m_renderTempo.store(*tempo, std::memory_order_release);
}

void DrumPatternRenderer::onSamplePathChanged(Property* property)
{
    const std::optional<QString> samplePath = stringOf(property);
    if (!samplePath)
        return;
    QString renderedPath;
    {
        const QMutexLocker lock(&m_renderedPathLock);
        renderedPath = m_renderedPath;
    }
    // Before the deck has written its file there is nothing to recognise:
    // a pad that is emptied meanwhile is no loaded loop.
    if (renderedPath.isEmpty() || *samplePath != renderedPath || !claimEnd())
        return;
    emit renderingProgress(1.0);
    emit setClipName(QFileInfo(renderedPath).completeBaseName());
    finish();
}

void DrumPatternRenderer::onLoadTimedOut()
{
    if (!claimEnd())
        return;
    qWarning() << "DrumPatternRenderer::onLoadTimedOut() The rendered pattern never reached its pad!";
    finish();
}

bool DrumPatternRenderer::claimEnd()
{
    Phase expected = Phase::Observing;
    return m_phase.compare_exchange_strong(expected, Phase::Done, std::memory_order_acq_rel);
}

void DrumPatternRenderer::finish()
{
    stopObservingProperties();
    // Queued even on the main thread: the caller may be inside a call from
    // QML or a notification, and the timer belongs to the main thread.
    QMetaObject::invokeMethod(this, &DrumPatternRenderer::releaseSelf, Qt::QueuedConnection);
}

namespace
{
constexpr int kReleaseWaits = 1000;
}

void DrumPatternRenderer::releaseSelf()
{
    m_loadTimer.stop();
    // A notification copied its observers before we left: it is about to
    // return. Waiting for it (bounded: about a second) ends the renderer
    // here, on its thread; past that the last holder's release does.
    if (refCount() > 1 && ++m_releaseWaits < kReleaseWaits) {
        QTimer::singleShot(std::chrono::milliseconds(1), this, &DrumPatternRenderer::releaseSelf);
        return;
    }
    // Destroys at once when nothing took a reference meanwhile; otherwise
    // the last holder's release does, so nobody ever touches a freed renderer.
    m_self.detach()->releaseNow();
}
