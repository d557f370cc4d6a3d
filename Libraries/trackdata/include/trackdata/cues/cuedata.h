#pragma once
// A track's cue points: a fixed number of quick cues and the main cue (the
// deck's cue point) with its initial value and whether the user set it.
//
// Setters compare first and emit only for a real change. The object turns
// itself into the quick-cue blob and back: big-endian, no header; the count
// (64-bit), per cue a name length byte, the name's first bytes (at most 255),
// the position (double) and the colour (alpha, red, green, blue), then the
// main cue (double), the manual flag (byte) and the initial main cue
// (double). Eight empty cues make 129 bytes.
//
// Takes no lock: one thread at a time; only the reference count is safe
// across threads.

#include "trackdata/cues/quickcue.h"

#include "ulvo/refcounted.h"

#include <QByteArray>
#include <QColor>
#include <QObject>

#include <string>
#include <vector>

class CueData : public QObject, public ulvo::refcounted
{
    Q_OBJECT

public:
    CueData(unsigned long count, QObject* parent = nullptr);
    ~CueData() override;

    unsigned long count() const { return static_cast<unsigned long>(m_quickCues.size()); }

    // Index operations throw std::out_of_range for an index at or past count().
    double quickCuePosition(unsigned int index) const;
    std::string quickCueName(unsigned int index) const;
    // Built from red, green, blue and alpha; a new cue gives transparent black.
    QColor quickCueColor(unsigned int index) const;
    bool exists(unsigned int index) const;

    // Qt's fuzzy comparison of doubles decides whether the position changed.
    void setQuickCuePosition(unsigned int index, double position);
    void setQuickCueName(unsigned int index, const std::string& name);
    void setQuickCueColor(unsigned int index, const QColor& color);
    // A set cue loses its name and position (nameChanged, then changed); the colour stays.
    void removeQuickCue(unsigned int index);
    // Every cue back to a new one; the main cue is left alone.
    void clearQuickCues();

    double mainCuePosition() const { return m_mainCuePosition; }
    // `sourceIndex` names who moved the main cue (a deck's index, -1 for a reset).
    void setMainCuePositionFromDeck(double position, int sourceIndex);
    void setMainCuePositionSetManually(bool manually) { m_mainCuePositionSetManually = manually; }
    bool mainCuePositionSetManually() const { return m_mainCuePositionSetManually; }
    void setInitialMainCuePosition(double position) { m_initialMainCuePosition = position; }
    double initialMainCuePosition() const { return m_initialMainCuePosition; }
    // Back to the initial main cue (mainCueChanged(-1) when it moves); the
    // manual flag is cleared in every case.
    void resetToInitialMainCue();

    QByteArray serialize() const;
    // Replaces every field from a blob holding exactly `expectedCount` cues;
    // emits nothing. A blob with another count, or one that ends before its
    // fields do, throws std::length_error ("Wrong number of quick cues in
    // database") and leaves the object as it was.
    void deserialize(const QByteArray& blob, int expectedCount);

    // Whether the main cue test takes the two positions as the same.
    static bool mainCuePositionsAlmostEqual(double a, double b);

signals:
    void changed();
    // Emitted by the owning track data after it reloaded cues changed elsewhere.
    void changedRemotely();
    void nameChanged();
    void colorChanged();
    void mainCueChanged(int sourceIndex);

private:
    QuickCue& cueAt(unsigned int index);
    const QuickCue& cueAt(unsigned int index) const;

    std::vector<QuickCue> m_quickCues;
    double m_mainCuePosition = QuickCue::kNoQuickCue;
    double m_initialMainCuePosition = QuickCue::kNoQuickCue;
    bool m_mainCuePositionSetManually = false;
};
