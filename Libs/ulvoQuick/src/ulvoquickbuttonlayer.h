#pragma once
// A visual layer of a button: makes one item from its content component and
// hears the button's state and flash state. It loads like a Loader (`item`,
// `sourceComponent`, `loaded`, the item sized to the layer or the layer to the
// item, `active`, `source`, `status`) without a Loader's cost, and fills the
// button (as `anchors.fill: parent` with the layer's anchor margins) unless
// QML anchors it otherwise or gives it a width or height of its own.
// Layers written in QML override `setState` and `setFlashState` with
// functions of the same name.

#include "ulvoquickoverride.h"

#include <QPointer>
#include <QQuickItem>
#include <QUrl>
#include <QVariant>
#include <QtQuick/private/qquickitemchangelistener_p.h>

class QQmlComponent;
class ulvoQuickButton;

class ulvoQuickButtonLayer : public QQuickItem, public QQuickItemChangeListener
{
    Q_OBJECT
    Q_PROPERTY(QVariant content READ content WRITE setContent NOTIFY contentChanged)
    Q_PROPERTY(
        QQmlComponent* sourceComponent READ sourceComponent WRITE setSourceComponent NOTIFY sourceComponentChanged)
    Q_PROPERTY(QUrl source READ source WRITE setSource NOTIFY sourceChanged)
    Q_PROPERTY(bool active READ active WRITE setActive NOTIFY activeChanged)
    Q_PROPERTY(Status status READ status NOTIFY statusChanged)
    Q_PROPERTY(QObject* item READ item NOTIFY itemChanged)
    Q_PROPERTY(bool mirrorContent READ mirrorContent WRITE setMirrorContent NOTIFY mirrorContentChanged)
    Q_PROPERTY(
        QString currentButtonState READ currentButtonState WRITE setCurrentButtonState NOTIFY currentButtonStateChanged)
    Q_PROPERTY(bool handleFlashState READ handleFlashState WRITE setHandleFlashState NOTIFY handleFlashStateChanged)
    Q_PROPERTY(QQuickItem* button READ button NOTIFY buttonChanged)

public:
    enum Status { Null, Ready, Loading, Error };
    Q_ENUM(Status)

    explicit ulvoQuickButtonLayer(QQuickItem* parent = nullptr);
    ~ulvoQuickButtonLayer() override;

    [[nodiscard]] QVariant content() const { return m_content; }
    void setContent(const QVariant& content);
    // The component loaded: the content's while QML sets none of its own.
    [[nodiscard]] QQmlComponent* sourceComponent() const;
    void setSourceComponent(QQmlComponent* component);
    // A file to load instead of a component (an empty address loads none).
    [[nodiscard]] QUrl source() const { return m_source; }
    void setSource(const QUrl& source);
    // An inactive layer holds no item.
    [[nodiscard]] bool active() const { return m_active; }
    void setActive(bool active);
    [[nodiscard]] Status status() const { return m_status; }
    [[nodiscard]] QObject* item() const { return m_item; }
    [[nodiscard]] bool mirrorContent() const { return m_mirrorContent; }
    void setMirrorContent(bool mirror);
    [[nodiscard]] QString currentButtonState() const { return m_currentButtonState; }
    void setCurrentButtonState(const QString& state);
    [[nodiscard]] bool handleFlashState() const { return m_handleFlashState; }
    void setHandleFlashState(bool handle);
    [[nodiscard]] QQuickItem* button() const { return parentItem(); }

    Q_INVOKABLE virtual void setState(const QString& newState);
    Q_INVOKABLE virtual void setFlashState(const QString& newFlashState);
    Q_INVOKABLE void onButtonFlashState(const QString& newFlashState);
    // Asks the button to report its state again.
    Q_INVOKABLE void askState();

    // Called by the button.
    void buttonState(const QString& state) { applyState(state); }
    void buttonGone(const ulvoQuickButton* button);

signals:
    void contentChanged();
    void sourceComponentChanged();
    void sourceChanged();
    void activeChanged();
    void statusChanged();
    void itemChanged();
    void loaded();
    void mirrorContentChanged();
    void currentButtonStateChanged();
    void handleFlashStateChanged();
    void buttonChanged();

protected:
    void componentComplete() override;
    void itemChange(ItemChange change, const ItemChangeData& value) override;
    void geometryChanged(const QRectF& newGeometry, const QRectF& oldGeometry) override;
    void itemGeometryChanged(QQuickItem* item, QQuickGeometryChange change, const QRectF& oldGeometry) override;

    // The state reports, given to a QML override when there is one.
    void applyState(const QString& state);
    void applyFlashState(const QString& flashState);
    // A new item was made (before `loaded`).
    virtual void itemLoaded() { }

private:
    void connectButton();
    void watchParent(QQuickItem* parent);
    void fillParent();
    void load();
    void clearItem();
    void updateItemSize();
    void updateImplicitSize();
    void useSourceComponent(QQmlComponent* component);
    void setStatus(Status status);
    void dropSourceFile();

    QVariant m_content;
    QPointer<QQmlComponent> m_sourceComponent;
    bool m_sourceComponentFromQml = false;
    QUrl m_source;
    // The component made for `source` (a child of the layer).
    QPointer<QQmlComponent> m_sourceFile;
    bool m_active = true;
    Status m_status = Null;
    QPointer<QQuickItem> m_item;
    bool m_mirrorContent = false;
    QString m_currentButtonState;
    bool m_handleFlashState = true;
    // Cleared by the button when it goes first.
    ulvoQuickButton* m_button = nullptr;
    QPointer<QQuickItem> m_watchedParent;
    // Set while the layer sizes itself to its parent; QML's own size ends the filling.
    bool m_filling = false;
    bool m_sizeFromQml = false;
    ulvoQmlOverride m_setStateOverride { "setState(QVariant)" };
    ulvoQmlOverride m_setFlashStateOverride { "setFlashState(QVariant)" };
};
