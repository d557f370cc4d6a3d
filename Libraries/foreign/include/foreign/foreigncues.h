#pragma once
// What the imports of foreign cues share: the colour a cue or loop of
// another program gets (its own, blended towards white by its alpha, or the
// pad palette's colour of its slot), and the program's eight quick cues and
// eight loops filled and stored into a track's performance data.

#include "foreign/formats/pdbreader.h"

#include "ulvo/refcounted.h"

#include <QColor>
#include <QString>

#include <memory>

class CueData;
class LoopData;
class StateMap;

namespace librarian
{
class PerformanceData;
}

namespace foreign
{

// Quick cues and loops of the program's blobs.
constexpr int kCueSlots = 8;
constexpr int kLoopSlots = 8;

// The colour of palette pad `padIndex` (0 to 7) of the active scheme; an
// invalid colour without a map or palette property.
QColor padPaletteColor(StateMap* map, int padIndex);

// An empty pair of containers with eight slots each.
struct CuesAndLoops {
    CuesAndLoops();
    ~CuesAndLoops();
    CuesAndLoops(CuesAndLoops&&) noexcept;
    CuesAndLoops& operator=(CuesAndLoops&&) noexcept;

    // Positions in samples. A slot outside 0 to 7, a position that is not a
    // finite number, and a loop whose end does not lie after its start are
    // left alone: false.
    bool setQuickCue(int slot, double position, const QString& name, const QColor& color);
    bool setLoop(int slot, double in, double out, const QString& name, const QColor& color);

    // "quickCues" (compressed) and "loops" into the record, each marked
    // changed only when its bytes differ.
    void storeInto(librarian::PerformanceData& performanceData) const;

    ulvo::refptr<CueData> cues;
    ulvo::refptr<LoopData> loops;
};

} // namespace foreign

// A cue colour: an alpha of 0 outside the palette's pads, or any other
// alpha, blends the colour towards white (alpha 1 keeps it); alpha 0 takes
// the pad's palette colour (invalid without one: the slot keeps its own).
QColor mapColor(const ulvo::refptr<StateMap>& stateMap, int padIndex, const PDBCue::Color& color);
// The foreground laid over the background by the foreground's alpha; opaque.
PDBCue::Color removeAlpha(const PDBCue::Color& foreground, const PDBCue::Color& background);
