#include "foreign/foreigncues.h"

#include "librarian/perfdata/performancedata.h"

#include "state/propertyvalues.h"
#include "state/statemap.h"
#include "state/translators/colortranslator.h"

#include "trackdata/cues/cuedata.h"
#include "trackdata/cues/loopdata.h"

#include <cmath>
#include <string>

namespace foreign
{

QColor padPaletteColor(StateMap* map, int padIndex)
{
    if (!map || padIndex < 0 || padIndex >= kCueSlots)
        return {};
    const ulvo::refptr<Property> property
        = map->findProperty("/Scheme/ActionPanel/PadPalette/Color" + std::to_string(padIndex + 1));
    const auto colour = PropertyValues::translatorAs<ColorTranslator>(property);
    return colour ? colour->color() : QColor();
}

CuesAndLoops::CuesAndLoops()
    : cues(new CueData(kCueSlots))
    , loops(new LoopData(kLoopSlots))
{
}

CuesAndLoops::~CuesAndLoops() = default;
CuesAndLoops::CuesAndLoops(CuesAndLoops&&) noexcept = default;
CuesAndLoops& CuesAndLoops::operator=(CuesAndLoops&&) noexcept = default;

bool CuesAndLoops::setQuickCue(int slot, double position, const QString& name, const QColor& color)
{
    if (slot < 0 || slot >= kCueSlots || !std::isfinite(position))
        return false;
    const auto index = static_cast<unsigned int>(slot);
    cues->setQuickCuePosition(index, position);
    if (color.isValid())
        cues->setQuickCueColor(index, color);
    cues->setQuickCueName(index, name.toStdString());
    return true;
}

bool CuesAndLoops::setLoop(int slot, double in, double out, const QString& name, const QColor& color)
{
    // A loop that plays nothing, or backwards, is no loop (nor one of infinite length).
    if (slot < 0 || slot >= kLoopSlots || !std::isfinite(in) || !std::isfinite(out) || !(out > in))
        return false;
    const auto index = static_cast<std::uint32_t>(slot);
    loops->setLoopRegion(index, in, out, true);
    loops->setName(index, name.toStdString());
    if (color.isValid())
        loops->setColor(index, color);
    return true;
}

void CuesAndLoops::storeInto(librarian::PerformanceData& performanceData) const
{
    const QByteArray packed = qCompress(cues->serialize());
    performanceData._quickCues.setValue(librarian::Bytes(packed.begin(), packed.end()));
    performanceData._loops.setValue(loops->serialize());
}

} // namespace foreign

QColor mapColor(const ulvo::refptr<StateMap>& stateMap, int padIndex, const PDBCue::Color& color)
{
    if (static_cast<unsigned int>(padIndex) >= static_cast<unsigned int>(foreign::kCueSlots) || color.alpha != 0) {
        const auto a = static_cast<float>((255.0 - color.alpha) / 255.0);
        const auto blend = [a](std::uint8_t component) {
            return static_cast<int>(static_cast<float>(component) * a + (1.0f - a) * 255.0f);
        };
        return QColor(blend(color.red), blend(color.green), blend(color.blue), 255);
    }
    return foreign::padPaletteColor(stateMap.get(), padIndex);
}

PDBCue::Color removeAlpha(const PDBCue::Color& foreground, const PDBCue::Color& background)
{
    const double a = (255.0 - foreground.alpha) / 255.0;
    const auto blend = [a](std::uint8_t back, std::uint8_t front) {
        return static_cast<std::uint8_t>(static_cast<int>(back * (1.0 - a) + front * a));
    };
    return { 255, blend(background.red, foreground.red), blend(background.green, foreground.green),
        blend(background.blue, foreground.blue) };
}
