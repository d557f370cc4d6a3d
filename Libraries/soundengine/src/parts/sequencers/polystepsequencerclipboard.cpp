// The poly step sequencer's selection and clipboard commands of the editor:
// copying and pasting the selection, the whole pattern or one bar of every
// lane, and setting the selection from the editor's menus (all, bar, lane,
// inverse, grid positions). The rectangles and the tag and paste operations
// themselves live with the selections; this file decides what each command
// hands them. Editor side, under the edit mutex mouseEdit holds.
#include "soundengine/parts/sequencers/polystepsequencer.h"

#include <algorithm>

namespace
{

constexpr int kUnitsPerLane = 384;
constexpr int kUnitsPerBar = 96;
constexpr int kRowHeight = 26;
// Rectangles deselect zeroes (the ones the editor ever draws from).
constexpr int kDeselectedRects = 80;

// One row of grid cells in time units: count cells of `width` at start, start + stride, ...
struct GridRow {
    int count;
    int start;
    int stride;
    int width;
};

// Keep grid positions 0..4: straight lanes, then triplet lanes. A width of 6
// (straight) or 8 (triplet) units is a main step and its sub-step.
constexpr GridRow kStraightGridRows[5] = {
    { 16, 0, 24, 6 }, // every beat
    { 8, 24, 48, 6 }, // beats two and four
    { 16, 12, 24, 6 }, // the eighth after each beat
    { 32, 0, 12, 6 }, // every eighth
    { 32, 6, 12, 6 }, // the sixteenth after each eighth
};
constexpr GridRow kTripletGridRows[5] = {
    { 16, 0, 24, 6 }, // every beat
    { 8, 24, 48, 6 }, // beats two and four
    { 16, 16, 24, 8 }, // the third triplet of each beat
    { 32, 0, 8, 8 }, // the first 32 triplet eighths
    { 16, 8, 24, 8 }, // the second triplet of each beat
};

int stepsPerBar(const PolyStepSequencer::DrumPattLane& lane) noexcept
{
    return lane.straight() ? 32 : 24;
}

} // namespace

std::array<float, PolyStepSequencer::kLanes> PolyStepSequencer::straightStepLengths() noexcept
{
    std::array<float, kLanes> lengths {};
    lengths.fill(kStraightStep);
    return lengths;
}

void PolyStepSequencer::selectionCommand(int code, int a, int b)
{
    (void)a;
    const std::lock_guard<std::recursive_mutex> lock(m_editMutex);
    const int e = static_cast<int>(clampPattern(editPattern()));
    const int viewBar = std::clamp(m_viewBar.load(std::memory_order_relaxed), 0, 3);
    DrumPatt& edit = m_patterns[static_cast<std::size_t>(e)];

    // A paste is one undoable edit; playback continues from the new content.
    const auto paste = [this, e](const std::function<void(DrumPatt&)>& change) {
        editCommand([this, e, &change](DrumPatt& patt) {
            change(patt);
            calcLaneAtrributes(e, -1);
        });
        requestResyncFromEditor();
    };
    const auto redraw = [this] { m_displayRedraw.store(true); };

    switch (code) {
    case 4: // copy selection: the selected steps, tagged, with where they came from
        m_clipboardTopLane = getSelectionsTop();
        m_clipboardBar = viewBar;
        m_patternClipboard = edit;
        deleteUnSelectedEvents(m_patternClipboard);
        if (m_selectionCount > 0)
            tagSelectedEvents(m_patternClipboard);
        return;
    case 5: // copy pattern, with its loop
        m_patternClipboard = edit;
        m_clipboardLoopStart = getParameter(kLoopStart1 + e);
        m_clipboardLoopEnd = getParameter(kLoopEnd1 + e);
        return;
    case 6: { // copy bar: the bar on view of every lane
        std::size_t at = 0;
        for (int l = 0; l < kLanes; ++l) {
            const DrumPattLane& lane = edit.lanes[static_cast<std::size_t>(l)];
            m_barClipboardStepLength[static_cast<std::size_t>(l)] = lane.stepLength;
            const int n = stepsPerBar(lane);
            const auto first = lane.steps.begin() + viewBar * n;
            std::copy(first, first + n, m_barClipboard.begin() + static_cast<std::ptrdiff_t>(at));
            at += static_cast<std::size_t>(n);
        }
        return;
    }
    case 7: // paste selection: as many bars on as the view moved, as many lanes down as the selection starts
        paste([this, viewBar](DrumPatt&) {
            pasteIntoSelection(
                m_patternClipboard, kUnitsPerBar * (viewBar - m_clipboardBar), getSelectionsTop() - m_clipboardTopLane);
        });
        return;
    case 8: // paste pattern, with the loop it was copied with
        paste([this, e](DrumPatt& patt) {
            patt = m_patternClipboard;
            setParameter(kLoopStart1 + e, m_clipboardLoopStart);
            setParameter(kLoopEnd1 + e, m_clipboardLoopEnd);
        });
        return;
    case 9: // paste bar: each lane takes its copied grid and one bar of steps
        paste([this, viewBar](DrumPatt& patt) {
            std::size_t at = 0;
            for (int l = 0; l < kLanes; ++l) {
                DrumPattLane& lane = patt.lanes[static_cast<std::size_t>(l)];
                lane.stepLength = m_barClipboardStepLength[static_cast<std::size_t>(l)];
                const int n = stepsPerBar(lane);
                const auto from = m_barClipboard.begin() + static_cast<std::ptrdiff_t>(at);
                std::copy(from, from + n, lane.steps.begin() + viewBar * n);
                at += static_cast<std::size_t>(n);
            }
        });
        return;
    case 43: // select all
        m_selectionCount = 1;
        m_selections[0] = SelectionRect { 1, 0, 0, kUnitsPerLane, kLanes };
        redraw();
        return;
    case 44: // select the bar on view
        m_selectionCount = 1;
        m_selections[0] = SelectionRect { 1, kUnitsPerBar * viewBar, 0, kUnitsPerBar * viewBar + kUnitsPerBar, kLanes };
        redraw();
        return;
    case 45:
        invertSelection();
        redraw();
        return;
    case 46: // empty every rectangle; the count stays
        m_selections.fill(SelectionRect {});
        redraw();
        return;
    case 70:
    case 71:
    case 72:
    case 73:
    case 74:
        keepGridPositions(code - 70);
        redraw();
        return;
    case 76:
        ++m_editTag;
        m_variationBaseSet.store(false, std::memory_order_relaxed);
        if (m_selectionCount != 0) {
            std::fill(m_selections.begin(), m_selections.begin() + kDeselectedRects, SelectionRect {});
            m_selectionCount = 0;
            redraw();
        }
        return;
    case 81: { // select the lane at y
        const long lane = static_cast<long>(b) / kRowHeight + m_viewLane;
        if (lane >= 0 && lane < kLanes) {
            selectWholeLane(static_cast<int>(lane));
            redraw();
        }
        return;
    }
    default:
        break;
    }
    if (code >= 47 && code < 47 + kLanes) { // select lane 0..11
        m_variationBaseSet.store(false, std::memory_order_relaxed);
        selectWholeLane(code - 47);
        redraw();
    }
}

void PolyStepSequencer::keepGridPositions(int row)
{
    const GridRow* const rows[2] = { kStraightGridRows, kTripletGridRows };
    const DrumPatt& edit = m_patterns[clampPattern(editPattern())];
    const int count = std::clamp(m_selectionCount, 0, kMaxSelections);
    const int r = std::clamp(row, 0, 4);
    // At most 12 lanes x 32 cells: within the 400 rectangles.
    std::array<SelectionRect, kMaxSelections> kept {};
    int made = 0;
    for (int l = 0; l < kLanes && count > 0; ++l) {
        const GridRow& grid = rows[edit.lanes[static_cast<std::size_t>(l)].straight() ? 0 : 1][r];
        for (int i = 0; i < grid.count && made < kMaxSelections; ++i) {
            const int cs = grid.start + i * grid.stride;
            const int ce = cs + grid.width;
            for (int k = 0; k < count; ++k) {
                const SelectionRect& s = m_selections[static_cast<std::size_t>(k)];
                if (s.timeStart <= cs && s.timeEnd >= ce && s.laneStart <= l && l < s.laneEnd) {
                    kept[static_cast<std::size_t>(made++)] = SelectionRect { 1, cs, l, ce, l + 1 };
                    break;
                }
            }
        }
    }
    m_selections = kept;
    m_selectionCount = made;
}
