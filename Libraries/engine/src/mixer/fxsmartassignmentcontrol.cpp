#include "engine/mixer/fxsmartassignmentcontrol.h"

#include "controltranslators.h"

#include "state/statemap.h"
#include "state/statenode.h"
#include "state/translators/stringtranslator.h"

#include <QRegularExpression>

using mixercontrols::textOf;

namespace
{

// The only paths an assignment may follow: a smart control of one of the
// bank's slots. The text comes from state files, presets and peers.
bool isSmartControlPath(const QString& path)
{
    static const QRegularExpression pattern(
        QStringLiteral("^/Slot[1-3]/Parameters/(Knob|KnobTouch|Button)[1-4]/ParameterID$"));
    return pattern.match(path).hasMatch();
}

} // namespace

FxSmartAssignmentControl::FxSmartAssignmentControl(
    StateNode* owner, const std::string& name, const std::string& basePath)
    : m_map(owner ? owner->stateMap() : ulvo::refptr<StateMap>())
    , m_basePath(basePath)
{
    if (!m_map || !owner)
        return;
    m_redirect = m_map->getRedirectProperty(basePath + "/" + name);
    // Editable text, so the interface can type a path.
    State initial = StringTranslator::createInitialState();
    m_assignment = owner->registerProperty(name + "Assignment", initial, StateNode::Listed);
    if (m_assignment) {
        // Peers, mappings and the mirror write it from their threads; the
        // redirect and the followed property change on the main thread only.
        m_assignment->setNotifyInIdle(true);
        m_assignment->addObserver(this);
    }
}

FxSmartAssignmentControl::~FxSmartAssignmentControl()
{
    if (m_watched)
        m_watched->removeObserver(this);
    if (m_assignment)
        m_assignment->removeObserver(this);
}

void FxSmartAssignmentControl::setDspParameterPath(const QString& path)
{
    if (!m_assignment)
        return;
    const ulvo::refptr<Translator> translator = m_assignment->translator();
    if (auto* text = qobject_cast<StringTranslator*>(translator.get())) {
        if (text->string() != path) {
            text->setString(path);
        } else if (m_watched && m_watched->path() == m_basePath + path.toStdString()) {
            // Already following that control, which tells every change of its identifier.
            return;
        }
        // Routing runs on the main thread: follow the new path at once.
        updateAssignment();
    }
}

void FxSmartAssignmentControl::setDirectAssignmentPath(const QString& path)
{
    if (path == m_directPath)
        return;
    m_directPath = path;
    const std::string direct = path.toStdString();
    if (!path.isEmpty() && m_map && m_map->propertyExists(direct)) {
        if (m_redirect)
            m_redirect->setupRedirectedProperty(direct);
        return;
    }
    if (m_watched)
        m_watched->notifyStateChange();
}

void FxSmartAssignmentControl::stateChanged(Property* property)
{
    if (!property)
        return;
    if (property == m_assignment.get())
        updateAssignment();
    else if (property == m_watched.get())
        assignDspParameter(textOf(property));
}

void FxSmartAssignmentControl::updateAssignment()
{
    if (m_watched) {
        m_watched->removeObserver(this);
        m_watched.reset();
    }
    const QString text = textOf(m_assignment.get());
    if (text.isEmpty() || !m_map || !isSmartControlPath(text)) {
        assignDspParameter(QString());
        return;
    }
    const ulvo::refptr<Property> target = m_map->findProperty(m_basePath + text.toStdString());
    if (!target || !target->translator()) {
        assignDspParameter(QString());
        return;
    }
    m_watched = target;
    m_watched->setNotifyInIdle(true);
    // The state tree reports its value at once.
    m_watched->addObserver(this);
}

void FxSmartAssignmentControl::assignDspParameter(const QString& value)
{
    if (!m_directPath.isEmpty() || !m_redirect)
        return;
    if (value.isEmpty() || !m_watched) {
        m_redirect->setupRedirectedProperty(std::string());
        return;
    }
    const std::string& watched = m_watched->path();
    const std::size_t slash = watched.rfind('/');
    const std::string control = slash == std::string::npos ? std::string() : watched.substr(0, slash);
    if (namesAMissingParameter(control, value)) {
        // Unbound, the smart control's "Parameter" still holds the previous
        // effect's parameter: pointing there would show it and reach nothing.
        m_redirect->setupRedirectedProperty(std::string());
        return;
    }
    m_redirect->setupRedirectedProperty(control + "/Parameter");
}

bool FxSmartAssignmentControl::namesAMissingParameter(const std::string& control, const QString& id) const
{
    // `control` is ".../Slot<n>/Parameters/<control>"; the parameter lies
    // under the slot's "DSP". Missing when there is no property there, or
    // only the empty one the smart control's own look-up may leave.
    const std::size_t parameters = control.rfind("/Parameters/");
    if (parameters == std::string::npos || !m_map)
        return false;
    const ulvo::refptr<Property> parameter
        = m_map->findProperty(control.substr(0, parameters) + "/DSP/" + id.toStdString());
    return !parameter || !parameter->translator();
}
