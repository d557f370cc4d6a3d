#pragma once
// The base of the module's buttons: the state-tree property a button edits
// (with its Shift, Alt and state alternatives), the five button states and
// the flash state its layers show. By default `enabled` follows the
// translator's `editable` and `hoverEnabled` follows `enabled`, through
// bindings of QML's own: a skin's value or binding replaces them, and Binding
// or State put them back when they let go. Written in C++ so that a skin's
// many buttons cost little more than plain mouse areas; the QML buttons add
// only what they do on press and click.

#include "ulvoquickdefaultbinding.h"
#include "ulvoquickmousearea.h"
#include "ulvoquickoverride.h"

#include <QJSValue>
#include <QPointer>
#include <QVarLengthArray>
#include <QVector>

#include <memory>

class ulvoQuickButtonInternal;
class ulvoQuickButtonLayer;

class ulvoQuickButton : public ulvoQuickMouseArea
{
    Q_OBJECT
    Q_PROPERTY(QObject* prop READ prop WRITE setProp NOTIFY propChanged)
    Q_PROPERTY(QObject* shiftProp READ shiftProp WRITE setShiftProp NOTIFY shiftPropChanged)
    Q_PROPERTY(QObject* altProp READ altProp WRITE setAltProp NOTIFY altPropChanged)
    Q_PROPERTY(QObject* stateProp READ stateProp WRITE setStateProp NOTIFY statePropChanged)
    Q_PROPERTY(bool keepButtonStateWhenDisabled READ keepButtonStateWhenDisabled WRITE setKeepButtonStateWhenDisabled
            NOTIFY keepButtonStateWhenDisabledChanged)
    Q_PROPERTY(QObject* translator READ translator NOTIFY translatorChanged)
    Q_PROPERTY(QObject* stateTranslator READ stateTranslator NOTIFY stateTranslatorChanged)
    Q_PROPERTY(QObject* shiftTranslator READ shiftTranslator NOTIFY shiftTranslatorChanged)
    Q_PROPERTY(bool buttonActive READ buttonActive WRITE setButtonActive NOTIFY buttonActiveChanged)
    Q_PROPERTY(bool flashState READ flashState NOTIFY flashStateChanged)
    Q_PROPERTY(bool flashing READ flashState NOTIFY flashingChanged)
    Q_PROPERTY(bool shiftActive READ shiftActive NOTIFY shiftActiveChanged)
    Q_PROPERTY(QObject* internal READ internal CONSTANT)
    // The mouse area's own; a write here replaces the default.
    Q_PROPERTY(bool enabled READ isEnabled WRITE setEnabledFromQml NOTIFY enabledChanged)
    Q_PROPERTY(bool hoverEnabled READ hoverEnabled WRITE setHoverEnabledFromQml NOTIFY hoverEnabledChanged)

public:
    explicit ulvoQuickButton(QQuickItem* parent = nullptr);
    ~ulvoQuickButton() override;

    [[nodiscard]] QObject* prop() const { return m_prop; }
    void setProp(QObject* property);
    [[nodiscard]] QObject* shiftProp() const { return m_shiftProp; }
    void setShiftProp(QObject* property);
    [[nodiscard]] QObject* altProp() const { return m_altProp; }
    void setAltProp(QObject* property);
    [[nodiscard]] QObject* stateProp() const { return m_stateProp; }
    void setStateProp(QObject* property);
    [[nodiscard]] bool keepButtonStateWhenDisabled() const { return m_keepStateWhenDisabled; }
    void setKeepButtonStateWhenDisabled(bool keep);

    [[nodiscard]] QObject* translator() const { return m_translator; }
    [[nodiscard]] QObject* stateTranslator() const { return m_stateTranslator; }
    [[nodiscard]] QObject* shiftTranslator() const { return m_shiftTranslator; }
    [[nodiscard]] bool buttonActive() const { return m_buttonActive; }
    // A value written from QML replaces the translator's state for good.
    void setButtonActive(bool active);
    [[nodiscard]] bool flashState() const { return m_flashState; }
    [[nodiscard]] bool shiftActive() const { return m_shiftActive; }
    [[nodiscard]] QObject* internal();
    // Writes from QML or through the meta-object (they replace the defaults).
    void setEnabledFromQml(bool enabled);
    void setHoverEnabledFromQml(bool enabled);

    [[nodiscard]] QObject* pressedProp() const { return m_pressedProp; }
    void setPressedProp(QObject* property);

    // The property a press with these modifiers edits (also kept as the pressed property).
    Q_INVOKABLE QObject* selectPropertyFromMouseEvent(const QJSValue& mouse);
    QObject* selectPropertyFromModifiers(int modifiers);
    // Evaluates the state rule and reports the state to the layers.
    Q_INVOKABLE void setButtonState(bool hover);

    // These, or the functions of the same name a QML type declares.
    QObject* chooseProperty(const QVariant& mouse, int modifiers);
    void applyButtonState(bool hover);

    // Layers hear the button directly, without a connection each.
    void addLayer(ulvoQuickButtonLayer* layer);
    void removeLayer(ulvoQuickButtonLayer* layer);

signals:
    void propChanged();
    void shiftPropChanged();
    void altPropChanged();
    void statePropChanged();
    void keepButtonStateWhenDisabledChanged();
    void translatorChanged();
    void stateTranslatorChanged();
    void shiftTranslatorChanged();
    void buttonActiveChanged();
    void flashStateChanged();
    void flashingChanged();
    void shiftActiveChanged();
    void buttonStateChanged(const QString& newState, bool handleContentOpacity);
    void buttonFlashStateChanged(const QString& newFlashState);

protected:
    void classBegin() override;
    void componentComplete() override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private slots:
    // A watched property changed its translator: read everything again.
    void refresh();
    // A translator changed its state.
    void updateState();

private:
    enum class Watched { Prop, StateProp, ShiftProp, Translator, StateTranslator, ShiftTranslator };

    // The defaults hold again.
    static void restoreEnabledDefault(QObject* button);
    static void restoreHoverEnabledDefault(QObject* button);
    [[nodiscard]] bool enabledFollowsEditable() const;
    [[nodiscard]] bool hoverEnabledFollowsEnabled() const;

    void rewire();
    // Follows the mouse area's hovered and canceled from now on.
    void watchPointer();
    // Sets the mouse area's `enabled` (and `hoverEnabled` while it follows) and the state.
    void applyEnabled(bool enabled);
    // The same without the state; true when `enabled` changed.
    bool writeEnabled(bool enabled);
    void writeHoverEnabled(bool enabled);
    void reportState(const QString& state, bool keep);
    void reportFlashState(const QString& flashState);
    void watch(QObject* object, const char* const* names, int slot, Watched role);
    void watchedGone(Watched role);

    QPointer<QObject> m_prop;
    QPointer<QObject> m_shiftProp;
    QPointer<QObject> m_altProp;
    QPointer<QObject> m_stateProp;
    QPointer<QObject> m_pressedProp;
    QPointer<QObject> m_translator;
    QPointer<QObject> m_stateTranslator;
    QPointer<QObject> m_shiftTranslator;
    QVector<QPointer<QObject>> m_watched;
    // Registered by the layers themselves, which leave before they go (a button has a few).
    using Layers = QVarLengthArray<ulvoQuickButtonLayer*, 4>;
    Layers m_layers;
    // The state the layers were last told.
    QString m_reportedState;
    std::unique_ptr<ulvoQuickButtonInternal> m_internal;
    bool m_rewireNeeded = false;
    bool m_keepStateWhenDisabled = false;
    bool m_buttonActive = false;
    bool m_buttonActiveFromQml = false;
    // Made with the QML data; a button made without it keeps following.
    ulvoQuickDefaultBinding::Handle m_enabledDefault;
    ulvoQuickDefaultBinding::Handle m_hoverEnabledDefault;
    bool m_pointerWatched = false;
    bool m_flashState = false;
    bool m_shiftActive = false;
    ulvoQmlOverride m_setButtonStateOverride { "setButtonState(QVariant)" };
    ulvoQmlOverride m_selectPropertyOverride { "selectPropertyFromMouseEvent(QVariant)" };
};

// The button's `internal` object: the property chosen at the last press.
class ulvoQuickButtonInternal : public QObject
{
    Q_OBJECT
    Q_PROPERTY(QObject* pressedProp READ pressedProp WRITE setPressedProp NOTIFY pressedPropChanged)

public:
    explicit ulvoQuickButtonInternal(ulvoQuickButton* button);
    [[nodiscard]] QObject* pressedProp() const { return m_button->pressedProp(); }
    void setPressedProp(QObject* property) { m_button->setPressedProp(property); }

signals:
    void pressedPropChanged();

private:
    ulvoQuickButton* const m_button;
};
