#include "ulvoquickbutton.h"

#include "ulvoquickbuttonlayer.h"

#include <QMetaProperty>

#include <algorithm>

namespace
{

// The state tree's types are QML's business: the button reads them through
// their meta-objects.
QObject* objectProperty(const QObject* object, const char* name)
{
    return object ? qvariant_cast<QObject*>(object->property(name)) : nullptr;
}

bool boolProperty(const QObject* object, const char* name)
{
    return object && object->property(name).toBool();
}

const char* const kPropertyNotifies[] = { "translator", nullptr };
const char* const kTranslatorNotifies[] = { "state", "flashing", "editable", nullptr };
const char* const kStateTranslatorNotifies[] = { "state", "flashing", nullptr };
const char* const kShiftTranslatorNotifies[] = { "state", nullptr };

} // namespace

ulvoQuickButtonInternal::ulvoQuickButtonInternal(ulvoQuickButton* button)
    : QObject(button)
    , m_button(button)
{
}

ulvoQuickButton::ulvoQuickButton(QQuickItem* parent)
    : ulvoQuickMouseArea(parent)
{
    // Without a translator a button is disabled; nothing listens yet.
    QQuickMouseArea::setEnabled(false);
}

void ulvoQuickButton::watchPointer()
{
    // Hovered only with hover enabled or while pressed, canceled only while pressed: until then the
    // many buttons of a skin that are never touched make no connections.
    if (m_pointerWatched)
        return;
    m_pointerWatched = true;
    // Also without a hover event: shown or hidden under the cursor, the grab taken away. The state
    // is evaluated after the handlers connected before the first hover or press, before later ones.
    connect(this, &QQuickMouseArea::hoveredChanged, this, [this] {
        if (hovered() || !pressed())
            applyButtonState(hovered());
    });
    connect(this, &QQuickMouseArea::canceled, this, [this] { applyButtonState(hovered()); });
}

ulvoQuickButton::~ulvoQuickButton()
{
    // A State may keep the defaults beyond the button.
    if (m_enabledDefault)
        m_enabledDefault->forget();
    if (m_hoverEnabledDefault)
        m_hoverEnabledDefault->forget();
    for (ulvoQuickButtonLayer* layer : qAsConst(m_layers))
        layer->buttonGone(this);
}

void ulvoQuickButton::addLayer(ulvoQuickButtonLayer* layer)
{
    if (!layer || m_layers.contains(layer))
        return;
    m_layers.append(layer);
    // One that comes later (made or moved here) shows what the others show.
    if (!isComponentComplete())
        return;
    if (!m_reportedState.isNull())
        layer->buttonState(m_reportedState);
    // Also when it comes from a button that flashed.
    layer->onButtonFlashState(m_flashState ? QStringLiteral("Flashing") : QStringLiteral("NotFlashing"));
}

void ulvoQuickButton::removeLayer(ulvoQuickButtonLayer* layer)
{
    m_layers.resize(int(std::remove(m_layers.begin(), m_layers.end(), layer) - m_layers.begin()));
}

// The QML handlers of these events have run when the state is evaluated.
void ulvoQuickButton::mousePressEvent(QMouseEvent* event)
{
    watchPointer();
    ulvoQuickMouseArea::mousePressEvent(event);
    if (!pressed())
        return;
    forceActiveFocus();
    applyButtonState(hovered());
}

void ulvoQuickButton::mouseReleaseEvent(QMouseEvent* event)
{
    ulvoQuickMouseArea::mouseReleaseEvent(event);
    applyButtonState(hovered());
}

void ulvoQuickButton::classBegin()
{
    ulvoQuickMouseArea::classBegin();
    // Before QML assigns anything: a skin's values and bindings replace these.
    static const int enabledIndex = staticMetaObject.indexOfProperty("enabled");
    static const int hoverEnabledIndex = staticMetaObject.indexOfProperty("hoverEnabled");
    m_enabledDefault = ulvoQuickDefaultBinding::install(this, enabledIndex, &restoreEnabledDefault);
    m_hoverEnabledDefault = ulvoQuickDefaultBinding::install(this, hoverEnabledIndex, &restoreHoverEnabledDefault);
}

void ulvoQuickButton::componentComplete()
{
    ulvoQuickMouseArea::componentComplete();
    applyButtonState(false);
}

void ulvoQuickButton::applyButtonState(bool hover)
{
    // Completion reports the first state. Before, a QML type's functions may not exist yet (its
    // meta-object is made after its base file's values are assigned) nor its own properties.
    if (!isComponentComplete())
        return;
    const int override = m_setButtonStateOverride.index(this, staticMetaObject);
    if (override < 0) {
        setButtonState(hover);
        return;
    }
    metaObject()->method(override).invoke(this, Qt::DirectConnection, Q_ARG(QVariant, QVariant(hover)));
}

QObject* ulvoQuickButton::chooseProperty(const QVariant& mouse, int modifiers)
{
    const int override = m_selectPropertyOverride.index(this, staticMetaObject);
    if (override < 0)
        return selectPropertyFromModifiers(modifiers);
    QVariant chosen;
    metaObject()->method(override).invoke(
        this, Qt::DirectConnection, Q_RETURN_ARG(QVariant, chosen), Q_ARG(QVariant, mouse));
    return qvariant_cast<QObject*>(chosen);
}

void ulvoQuickButton::setProp(QObject* property)
{
    if (property == m_prop)
        return;
    m_prop = property;
    m_rewireNeeded = true;
    emit propChanged();
    refresh();
}

void ulvoQuickButton::setShiftProp(QObject* property)
{
    if (property == m_shiftProp)
        return;
    m_shiftProp = property;
    m_rewireNeeded = true;
    emit shiftPropChanged();
    refresh();
}

void ulvoQuickButton::setAltProp(QObject* property)
{
    if (property == m_altProp)
        return;
    m_altProp = property;
    emit altPropChanged();
}

void ulvoQuickButton::setStateProp(QObject* property)
{
    if (property == m_stateProp)
        return;
    m_stateProp = property;
    m_rewireNeeded = true;
    emit statePropChanged();
    refresh();
}

void ulvoQuickButton::setKeepButtonStateWhenDisabled(bool keep)
{
    if (keep == m_keepStateWhenDisabled)
        return;
    m_keepStateWhenDisabled = keep;
    emit keepButtonStateWhenDisabledChanged();
    applyButtonState(hovered());
}

void ulvoQuickButton::setButtonActive(bool active)
{
    m_buttonActiveFromQml = true;
    if (active == m_buttonActive)
        return;
    m_buttonActive = active;
    emit buttonActiveChanged();
    applyButtonState(hovered());
}

QObject* ulvoQuickButton::internal()
{
    if (!m_internal)
        m_internal = std::make_unique<ulvoQuickButtonInternal>(this);
    return m_internal.get();
}

void ulvoQuickButton::setEnabledFromQml(bool enabled)
{
    // A QML assignment has removed the default already, a write through the meta-object has not.
    if (m_enabledDefault)
        m_enabledDefault->remove();
    applyEnabled(enabled);
}

void ulvoQuickButton::setHoverEnabledFromQml(bool enabled)
{
    if (m_hoverEnabledDefault)
        m_hoverEnabledDefault->remove();
    writeHoverEnabled(enabled);
}

void ulvoQuickButton::writeHoverEnabled(bool enabled)
{
    if (enabled)
        watchPointer();
    setHoverEnabled(enabled);
}

bool ulvoQuickButton::enabledFollowsEditable() const
{
    return !m_enabledDefault || m_enabledDefault->holds();
}

bool ulvoQuickButton::hoverEnabledFollowsEnabled() const
{
    return !m_hoverEnabledDefault || m_hoverEnabledDefault->holds();
}

void ulvoQuickButton::restoreEnabledDefault(QObject* button)
{
    auto* const self = static_cast<ulvoQuickButton*>(button);
    self->applyEnabled(boolProperty(self->m_translator, "editable"));
}

void ulvoQuickButton::restoreHoverEnabledDefault(QObject* button)
{
    auto* const self = static_cast<ulvoQuickButton*>(button);
    self->writeHoverEnabled(self->isEnabled());
}

void ulvoQuickButton::applyEnabled(bool enabled)
{
    if (writeEnabled(enabled))
        applyButtonState(hovered());
}

bool ulvoQuickButton::writeEnabled(bool enabled)
{
    if (enabled == isEnabled())
        return false;
    setEnabled(enabled);
    if (hoverEnabledFollowsEnabled())
        writeHoverEnabled(enabled);
    return true;
}

void ulvoQuickButton::setPressedProp(QObject* property)
{
    if (property == m_pressedProp)
        return;
    m_pressedProp = property;
    if (m_internal)
        emit m_internal->pressedPropChanged();
}

QObject* ulvoQuickButton::selectPropertyFromMouseEvent(const QJSValue& mouse)
{
    return selectPropertyFromModifiers(mouse.isObject() ? mouse.property(QStringLiteral("modifiers")).toInt() : 0);
}

QObject* ulvoQuickButton::selectPropertyFromModifiers(int modifiers)
{
    if (modifiers == Qt::ShiftModifier && objectProperty(m_shiftProp, "translator"))
        setPressedProp(m_shiftProp);
    else if (modifiers == Qt::AltModifier && objectProperty(m_altProp, "translator"))
        setPressedProp(m_altProp);
    else
        setPressedProp(m_prop);
    return m_pressedProp;
}

void ulvoQuickButton::setButtonState(bool hover)
{
    // Completion reports the first state; nothing listens before.
    if (!isComponentComplete())
        return;
    const bool enabled = isEnabled();
    const bool keep = !enabled && m_keepStateWhenDisabled;
    const bool down = pressed();
    if (!enabled && !m_keepStateWhenDisabled)
        reportState(QStringLiteral("Inactive"), false);
    else if (hover && m_buttonActive && !down)
        reportState(QStringLiteral("HoverOnDown"), keep);
    else if (hover && !m_buttonActive && !down)
        reportState(QStringLiteral("HoverOnUp"), keep);
    else if (m_buttonActive || down)
        reportState(QStringLiteral("Down"), keep);
    else
        reportState(QStringLiteral("Up"), keep);
}

void ulvoQuickButton::reportState(const QString& state, bool keep)
{
    m_reportedState = state;
    // A copy: a layer may leave while it hears the state.
    const Layers layers = m_layers;
    for (ulvoQuickButtonLayer* layer : layers) {
        if (m_layers.contains(layer))
            layer->buttonState(state);
    }
    emit buttonStateChanged(state, keep);
}

void ulvoQuickButton::reportFlashState(const QString& flashState)
{
    const Layers layers = m_layers;
    for (ulvoQuickButtonLayer* layer : layers) {
        if (m_layers.contains(layer))
            layer->onButtonFlashState(flashState);
    }
    emit buttonFlashStateChanged(flashState);
}

void ulvoQuickButton::watch(QObject* object, const char* const* names, int slot, Watched role)
{
    if (!object)
        return;
    // Its pointer is cleared without a word when it goes.
    connect(object, &QObject::destroyed, this, [this, role] { watchedGone(role); });
    const QMetaObject* meta = object->metaObject();
    for (; *names; ++names) {
        const int index = meta->indexOfProperty(*names);
        if (index < 0)
            continue;
        const QMetaProperty property = meta->property(index);
        if (property.hasNotifySignal())
            QMetaObject::connect(object, property.notifySignalIndex(), this, slot, Qt::UniqueConnection);
    }
    m_watched.append(object);
}

void ulvoQuickButton::rewire()
{
    for (const QPointer<QObject>& object : qAsConst(m_watched)) {
        if (object)
            disconnect(object, nullptr, this, nullptr);
    }
    m_watched.clear();
    static const int refreshSlot = staticMetaObject.indexOfSlot("refresh()");
    static const int updateSlot = staticMetaObject.indexOfSlot("updateState()");
    watch(m_prop, kPropertyNotifies, refreshSlot, Watched::Prop);
    watch(m_stateProp, kPropertyNotifies, refreshSlot, Watched::StateProp);
    watch(m_shiftProp, kPropertyNotifies, refreshSlot, Watched::ShiftProp);
    watch(m_translator, kTranslatorNotifies, updateSlot, Watched::Translator);
    watch(m_stateTranslator, kStateTranslatorNotifies, updateSlot, Watched::StateTranslator);
    watch(m_shiftTranslator, kShiftTranslatorNotifies, updateSlot, Watched::ShiftTranslator);
}

void ulvoQuickButton::watchedGone(Watched role)
{
    m_rewireNeeded = true;
    switch (role) {
    case Watched::Prop:
        emit propChanged();
        break;
    case Watched::StateProp:
        emit statePropChanged();
        break;
    case Watched::ShiftProp:
        emit shiftPropChanged();
        break;
    case Watched::Translator:
        emit translatorChanged();
        break;
    case Watched::StateTranslator:
        emit stateTranslatorChanged();
        break;
    case Watched::ShiftTranslator:
        emit shiftTranslatorChanged();
        break;
    }
    refresh();
}

void ulvoQuickButton::refresh()
{
    QObject* const translator = objectProperty(m_prop, "translator");
    QObject* const stateTranslator = objectProperty(m_stateProp, "translator");
    QObject* const shiftTranslator = objectProperty(m_shiftProp, "translator");
    const bool translatorChanged = translator != m_translator;
    const bool stateTranslatorChanged = stateTranslator != m_stateTranslator;
    const bool shiftTranslatorChanged = shiftTranslator != m_shiftTranslator;
    m_translator = translator;
    m_stateTranslator = stateTranslator;
    m_shiftTranslator = shiftTranslator;
    // The watch list also holds the properties themselves, whose translators may change.
    if (m_rewireNeeded || translatorChanged || stateTranslatorChanged || shiftTranslatorChanged) {
        m_rewireNeeded = false;
        rewire();
    }
    if (translatorChanged)
        emit this->translatorChanged();
    if (stateTranslatorChanged)
        emit this->stateTranslatorChanged();
    if (shiftTranslatorChanged)
        emit this->shiftTranslatorChanged();
    updateState();
}

void ulvoQuickButton::updateState()
{
    const QObject* const source = m_stateTranslator ? m_stateTranslator.data() : m_translator.data();
    const bool flash = boolProperty(source, "flashing");
    const bool shift = boolProperty(m_shiftTranslator, "state");
    bool stateChanged = enabledFollowsEditable() && writeEnabled(boolProperty(m_translator, "editable"));
    if (!m_buttonActiveFromQml) {
        const bool active = boolProperty(source, "state");
        if (active != m_buttonActive) {
            m_buttonActive = active;
            emit buttonActiveChanged();
            stateChanged = true;
        }
    }
    if (shift != m_shiftActive) {
        m_shiftActive = shift;
        emit shiftActiveChanged();
        stateChanged = true;
    }
    if (flash != m_flashState) {
        m_flashState = flash;
        emit flashStateChanged();
        emit flashingChanged();
        reportFlashState(flash ? QStringLiteral("Flashing") : QStringLiteral("NotFlashing"));
    }
    if (stateChanged)
        applyButtonState(hovered());
}
