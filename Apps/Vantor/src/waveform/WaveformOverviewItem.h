#pragma once
// The whole-track overview of a deck's waveform (QML "WaveformOverviewView"):
// a strip whose columns show the low, mid and high band levels of the
// track, in the elapsed colours left of the song position and the remaining
// colours right of it, in one of two styles. At most 1024 overview entries
// are shown, packed into a 32 x 32 texture of which only complete rows are
// uploaded.
//
// The track data grows on the GUI thread; the item copies what it holds
// there (setTrackData, new chunks) and the render thread packs that copy.

#include "OverviewPacking.h"
#include "WaveformOverviewNode.h"

#include "library/track/itrackdata.h"

#include "ulvo/refcounted.h"

#include <QColor>
#include <QImage>
#include <QQuickItem>

#include <atomic>
#include <memory>

class WaveformOverviewItem : public QQuickItem
{
    Q_OBJECT
    Q_PROPERTY(ITrackData* trackData READ trackData WRITE setTrackData NOTIFY trackDataChanged)
    Q_PROPERTY(float songPosition READ songPosition WRITE setSongPosition NOTIFY songPositionChanged)
    Q_PROPERTY(
        QColor remainingLowColor READ remainingLowColor WRITE setRemainingLowColor NOTIFY remainingLowColorChanged)
    Q_PROPERTY(
        QColor remainingMidColor READ remainingMidColor WRITE setRemainingMidColor NOTIFY remainingMidColorChanged)
    Q_PROPERTY(
        QColor remainingHighColor READ remainingHighColor WRITE setRemainingHighColor NOTIFY remainingHighColorChanged)
    Q_PROPERTY(QColor elapsedLowColor READ elapsedLowColor WRITE setElapsedLowColor NOTIFY elapsedLowColorChanged)
    Q_PROPERTY(QColor elapsedMidColor READ elapsedMidColor WRITE setElapsedMidColor NOTIFY elapsedMidColorChanged)
    Q_PROPERTY(QColor elapsedHighColor READ elapsedHighColor WRITE setElapsedHighColor NOTIFY elapsedHighColorChanged)
    Q_PROPERTY(DisplayType displayType READ displayType WRITE setDisplayType NOTIFY displayTypeChanged)
    // Read once a frame by the benchmarks (no signal: it changes on the render thread).
    Q_PROPERTY(int shownEntries READ validEntryCount)

public:
    enum DisplayType { Butterfly = 0, Praline = 1 };
    Q_ENUM(DisplayType)

    using TriBandColor = OverviewBandColors;

    explicit WaveformOverviewItem(QQuickItem* parent = nullptr);
    ~WaveformOverviewItem() override;

    ITrackData* trackData() const { return m_trackData.get(); }
    void setTrackData(ITrackData* trackData);
    float songPosition() const { return m_songPosition; }
    void setSongPosition(float position);
    QColor remainingLowColor() const { return m_remaining.low; }
    void setRemainingLowColor(const QColor& color);
    QColor remainingMidColor() const { return m_remaining.mid; }
    void setRemainingMidColor(const QColor& color);
    QColor remainingHighColor() const { return m_remaining.high; }
    void setRemainingHighColor(const QColor& color);
    QColor elapsedLowColor() const { return m_elapsed.low; }
    void setElapsedLowColor(const QColor& color);
    QColor elapsedMidColor() const { return m_elapsed.mid; }
    void setElapsedMidColor(const QColor& color);
    QColor elapsedHighColor() const { return m_elapsed.high; }
    void setElapsedHighColor(const QColor& color);
    DisplayType displayType() const { return m_displayType; }
    void setDisplayType(DisplayType type);

    // Entries packed into the texture, and complete rows uploaded, as of the
    // last frame (any thread).
    int validEntryCount() const { return m_shownEntries.load(); }
    int uploadedRows() const { return m_uploadedRows.load(); }

signals:
    void trackDataChanged();
    void songPositionChanged();
    void remainingLowColorChanged();
    void remainingMidColorChanged();
    void remainingHighColorChanged();
    void elapsedLowColorChanged();
    void elapsedMidColorChanged();
    void elapsedHighColorChanged();
    void displayTypeChanged();

protected:
    QSGNode* updatePaintNode(QSGNode* oldNode, UpdatePaintNodeData* data) override;

protected slots:
    void rmsDataUpdate();
    void disconnectFromTrackData(double bpm);
    void waveformReplaced();

private:
    bool setColor(QColor& field, const QColor& color);
    // Packs the latest copy of the overview into the staging image; false
    // when there is nothing to pack.
    bool updateData();
    void takeSnapshot();

    ulvo::refptr<ITrackData> m_trackData;
    bool m_trackDataChanged = true;
    bool m_overviewUpdated = false;
    float m_songPosition = 0.0f;
    TriBandColor m_remaining;
    TriBandColor m_elapsed;
    const TriBandInOutCurve m_bandCurve;
    QImage m_staging;
    int m_validEntries = 0;
    DisplayType m_displayType = Butterfly;
    bool m_recreateNode = true;
    // Written on the GUI thread, read by the render thread while the GUI
    // thread waits in the scene graph's synchronisation.
    std::shared_ptr<const overviewpacking::Snapshot> m_snapshot;
    std::atomic<int> m_shownEntries { 0 };
    std::atomic<int> m_uploadedRows { 0 };
};
