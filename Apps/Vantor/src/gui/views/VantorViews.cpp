#include "gui/views/VantorViews.h"

#include "state/redirectproperty.h"
#include "state/statemap.h"
#include "state/translators/stringlisttranslator.h"
#include "state/translators/twostatetranslator.h"

#include <QStringList>

VantorViews::VantorViews(ulvo::INode* parent, StateMap* map)
    : RefcountedStateNode(parent, "Views", map, parent != nullptr)
    , m_collapsed(new CollapsedView(this, map))
    , m_default(new DefaultView(this, map))
{
    initializeProperties();
}

VantorViews::~VantorViews()
{
    if (m_loopRegionDragMode)
        m_loopRegionDragMode->removeObserver(this);
    m_loopRegionDragMode.reset();
    m_showFx.reset();
    m_showPads.reset();
    m_showMixer.reset();
    m_view.reset();
    m_default.reset();
    m_collapsed.reset();
}

void VantorViews::initializeProperties()
{
    m_view = registerProperty("View",
        StringListTranslator::createInitialState(0, 0, QStringList { "Default", "Collapsed" }, 0, false),
        Observe | Listed);
    setupViewRedirectedProperties();
    const ulvo::refptr<StateMap> map = stateMap();
    if (!map)
        return;
    m_loopRegionDragMode = map->getProperty("/GUI/LoopRegionDragMode");
    if (m_loopRegionDragMode)
        m_loopRegionDragMode->addObserver(this);
    m_showMixer = map->getRedirectProperty("/GUI/Views/ShowMixer");
    m_showPads = map->getRedirectProperty("/GUI/Views/ShowPads");
    m_showFx = map->getRedirectProperty("/GUI/Views/ShowFx");
}

void VantorViews::setupViewRedirectedProperties()
{
    if (!m_view)
        return;
    const ulvo::refptr<Translator> holder = m_view->translator();
    const auto* list = qobject_cast<StringListTranslator*>(holder.get());
    if (!list)
        return;
    switch (list->currentIdx()) {
    case 0:
        m_default->setupViewRedirectedProperties();
        break;
    case 1:
        m_collapsed->setupViewRedirectedProperties();
        break;
    default:
        break;
    }
}

void VantorViews::stateChanged(Property* property)
{
    if (!property || property != m_loopRegionDragMode.get() || !m_showPads)
        return;
    const ulvo::refptr<Translator> padsHolder = m_showPads->translator();
    const ulvo::refptr<Translator> dragHolder = property->translator();
    auto* pads = qobject_cast<TwoStateTranslator*>(padsHolder.get());
    const auto* drag = qobject_cast<TwoStateTranslator*>(dragHolder.get());
    if (!pads || !drag)
        return;
    const bool padsShown = pads->state();
    if (drag->state()) {
        if (padsShown)
            return;
        m_padsOpenedForDrag = true;
        pads->toggle(true);
        return;
    }
    if (!padsShown || !m_padsOpenedForDrag)
        return;
    m_padsOpenedForDrag = false;
    pads->toggle(false);
}
