#include "gui/views/VantorView.h"

#include "state/redirectproperty.h"
#include "state/statemap.h"
#include "state/translators/stringlisttranslator.h"
#include "state/translators/twostatetranslator.h"

namespace
{

const char* const kViewSelectionPath = "/GUI/Views/View";

// The redirect path of a view's property: "/<id>/" replaced by "/".
std::string redirectPathOf(const std::string& path, const std::string& id)
{
    const std::string pattern = "/" + id + "/";
    std::string result;
    std::size_t from = 0;
    for (std::size_t at = path.find(pattern); at != std::string::npos; at = path.find(pattern, from)) {
        result.append(path, from, at - from);
        result += '/';
        from = at + pattern.size();
    }
    result.append(path, from, std::string::npos);
    return result;
}

} // namespace

VantorView::VantorView(ulvo::INode* parent, const std::string& id, StateMap* map)
    : RefcountedStateNode(parent, id, map, parent != nullptr)
    , m_id(id)
{
    initializeProperties();
}

VantorView::~VantorView()
{
    if (m_viewSelection)
        m_viewSelection->removeObserver(this);
    m_viewSelection.reset();
    m_ownProperties.clear();
}

void VantorView::initializeProperties()
{
    const ulvo::refptr<StateMap> map = stateMap();
    if (!map)
        return;
    m_viewSelection = map->getProperty(kViewSelectionPath);
    if (m_viewSelection)
        m_viewSelection->addObserver(this);
}

void VantorView::registerPanelSwitch(const char* name, bool editable)
{
    const ulvo::refptr<Property> property = registerProperty(
        name, TwoStateTranslator::createInitialState(false, false, "Visible", "Invisible", false), Listed);
    if (!property)
        return;
    m_ownProperties.push_back(property);
    if (editable)
        return;
    const ulvo::refptr<Translator> holder = property->translator();
    if (auto* twoState = qobject_cast<TwoStateTranslator*>(holder.get()))
        twoState->setEditable(false);
}

void VantorView::setupViewRedirectedProperties()
{
    const ulvo::refptr<StateMap> map = stateMap();
    if (!map)
        return;
    for (const ulvo::refptr<Property>& property : m_ownProperties) {
        const ulvo::refptr<RedirectProperty> redirect
            = map->getRedirectProperty(redirectPathOf(property->path(), m_id));
        if (redirect)
            redirect->setupRedirectedProperty(property->path());
    }
}

void VantorView::stateChanged(Property* property)
{
    if (!property || property != m_viewSelection.get())
        return;
    const ulvo::refptr<Translator> holder = property->translator();
    const auto* list = qobject_cast<StringListTranslator*>(holder.get());
    if (!list)
        return;
    const QStringList entries = list->getQStringList();
    const int index = list->currentIdx();
    if (index < 0 || index >= entries.size())
        return;
    if (entries.at(index) == QString::fromStdString(m_id))
        setupViewRedirectedProperties();
}

CollapsedView::CollapsedView(ulvo::INode* parent, StateMap* map)
    : VantorView(parent, "Collapsed", map)
{
    registerPanelSwitch("ShowMixer", false);
    registerPanelSwitch("ShowPads", false);
    registerPanelSwitch("ShowFx", true);
}

DefaultView::DefaultView(ulvo::INode* parent, StateMap* map)
    : VantorView(parent, "Default", map)
{
    registerPanelSwitch("ShowMixer", true);
    registerPanelSwitch("ShowPads", true);
    registerPanelSwitch("ShowFx", true);
}
