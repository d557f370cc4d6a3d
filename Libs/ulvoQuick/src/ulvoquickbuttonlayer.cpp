#include "ulvoquickbuttonlayer.h"

#include "ulvoquickbutton.h"
#include "ulvoquicklogging.h"

#include <QMetaMethod>
#include <QQmlComponent>
#include <QQmlContext>
#include <QQmlEngine>
#include <QtQml/private/qqmlcomponent_p.h>
#include <QtQml/private/qqmlcontext_p.h>
#include <QtQuick/private/qquickanchors_p.h>
#include <QtQuick/private/qquickitem_p.h>

ulvoQuickButtonLayer::ulvoQuickButtonLayer(QQuickItem* parent)
    : QQuickItem(parent)
{
}

ulvoQuickButtonLayer::~ulvoQuickButtonLayer()
{
    if (m_item)
        QQuickItemPrivate::get(m_item)->removeItemChangeListener(this, QQuickItemPrivate::Geometry);
    watchParent(nullptr);
    if (m_button)
        m_button->removeLayer(this);
}

void ulvoQuickButtonLayer::buttonGone(const ulvoQuickButton* button)
{
    if (button == m_button)
        m_button = nullptr;
}

namespace
{

bool isAnchored(const QQuickItem* item)
{
    const QQuickAnchors* const anchors = QQuickItemPrivate::get(item)->_anchors;
    return anchors && (anchors->fill() || anchors->centerIn() || anchors->usedAnchors());
}

} // namespace

void ulvoQuickButtonLayer::setContent(const QVariant& content)
{
    // A content of another type (the first one, mostly) is new without QVariant's conversions.
    if (content.userType() == m_content.userType() && content == m_content)
        return;
    m_content = content;
    emit contentChanged();
    if (m_sourceComponentFromQml)
        return;
    emit sourceComponentChanged();
    if (isComponentComplete())
        load();
}

QQmlComponent* ulvoQuickButtonLayer::sourceComponent() const
{
    if (m_sourceComponentFromQml)
        return m_sourceComponent;
    return qobject_cast<QQmlComponent*>(m_content.value<QObject*>());
}

void ulvoQuickButtonLayer::setSourceComponent(QQmlComponent* component)
{
    if (m_sourceComponentFromQml && component == m_sourceComponent)
        return;
    // A component of QML's own replaces the file.
    if (!m_source.isEmpty()) {
        m_source = QUrl();
        emit sourceChanged();
    }
    dropSourceFile();
    useSourceComponent(component);
}

void ulvoQuickButtonLayer::useSourceComponent(QQmlComponent* component)
{
    const bool changed = component != sourceComponent();
    m_sourceComponentFromQml = true;
    m_sourceComponent = component;
    if (!changed)
        return;
    emit sourceComponentChanged();
    if (isComponentComplete())
        load();
}

void ulvoQuickButtonLayer::setSource(const QUrl& source)
{
    if (source == m_source)
        return;
    dropSourceFile();
    m_source = source;
    emit sourceChanged();
    if (!source.isEmpty()) {
        QQmlContext* const context = qmlContext(this);
        QQmlEngine* const engine = context ? context->engine() : nullptr;
        if (engine) {
            // Owned by the layer; a file still loading (over the network) loads the item when it is ready.
            m_sourceFile
                = new QQmlComponent(engine, context->resolvedUrl(source), QQmlComponent::PreferSynchronous, this);
            connect(m_sourceFile, &QQmlComponent::statusChanged, this, [this](QQmlComponent::Status status) {
                if (status != QQmlComponent::Loading && isComponentComplete() && sourceComponent() == sender())
                    load();
            });
        } else {
            qCWarning(log_quick) << this << "cannot load" << source << "outside a QML engine";
        }
    }
    useSourceComponent(m_sourceFile);
}

void ulvoQuickButtonLayer::dropSourceFile()
{
    if (!m_sourceFile)
        return;
    QQmlComponent* const file = m_sourceFile;
    m_sourceFile = nullptr;
    disconnect(file, nullptr, this, nullptr);
    // Later: the component may be the one making the current item.
    file->deleteLater();
}

void ulvoQuickButtonLayer::setActive(bool active)
{
    if (active == m_active)
        return;
    m_active = active;
    emit activeChanged();
    if (isComponentComplete())
        load();
}

void ulvoQuickButtonLayer::setStatus(Status status)
{
    if (status == m_status)
        return;
    m_status = status;
    emit statusChanged();
}

void ulvoQuickButtonLayer::setMirrorContent(bool mirror)
{
    if (mirror == m_mirrorContent)
        return;
    m_mirrorContent = mirror;
    emit mirrorContentChanged();
}

void ulvoQuickButtonLayer::setCurrentButtonState(const QString& state)
{
    if (state == m_currentButtonState)
        return;
    m_currentButtonState = state;
    emit currentButtonStateChanged();
}

void ulvoQuickButtonLayer::setHandleFlashState(bool handle)
{
    if (handle == m_handleFlashState)
        return;
    m_handleFlashState = handle;
    emit handleFlashStateChanged();
}

void ulvoQuickButtonLayer::setState(const QString& newState)
{
    setCurrentButtonState(newState);
}

void ulvoQuickButtonLayer::setFlashState(const QString&) { }

void ulvoQuickButtonLayer::onButtonFlashState(const QString& newFlashState)
{
    if (m_handleFlashState)
        applyFlashState(newFlashState);
}

void ulvoQuickButtonLayer::askState()
{
    if (m_button)
        m_button->applyButtonState(m_button->hovered());
}

void ulvoQuickButtonLayer::applyState(const QString& state)
{
    const int override = m_setStateOverride.index(this, staticMetaObject);
    if (override < 0) {
        setState(state);
        return;
    }
    metaObject()->method(override).invoke(this, Qt::DirectConnection, Q_ARG(QVariant, QVariant(state)));
}

void ulvoQuickButtonLayer::applyFlashState(const QString& flashState)
{
    const int override = m_setFlashStateOverride.index(this, staticMetaObject);
    if (override < 0) {
        setFlashState(flashState);
        return;
    }
    metaObject()->method(override).invoke(this, Qt::DirectConnection, Q_ARG(QVariant, QVariant(flashState)));
}

void ulvoQuickButtonLayer::componentComplete()
{
    QQuickItem::componentComplete();
    watchParent(parentItem());
    fillParent();
    connectButton();
    load();
    if (!m_item)
        askState();
}

void ulvoQuickButtonLayer::itemChange(ItemChange change, const ItemChangeData& value)
{
    QQuickItem::itemChange(change, value);
    if (change != ItemParentHasChanged)
        return;
    emit buttonChanged();
    if (!isComponentComplete())
        return;
    watchParent(parentItem());
    fillParent();
    connectButton();
}

void ulvoQuickButtonLayer::watchParent(QQuickItem* parent)
{
    if (parent == m_watchedParent)
        return;
    if (m_watchedParent)
        QQuickItemPrivate::get(m_watchedParent)->removeItemChangeListener(this, QQuickItemPrivate::Geometry);
    m_watchedParent = parent;
    if (parent)
        QQuickItemPrivate::get(parent)->addItemChangeListener(this, QQuickItemPrivate::Geometry);
}

void ulvoQuickButtonLayer::itemGeometryChanged(QQuickItem* item, QQuickGeometryChange change, const QRectF&)
{
    if (!change.sizeChange())
        return;
    if (item == m_item)
        updateImplicitSize();
    else
        fillParent();
}

void ulvoQuickButtonLayer::fillParent()
{
    QQuickItem* const parent = parentItem();
    if (!parent || m_sizeFromQml || isAnchored(this))
        return;
    const QQuickAnchors* const anchors = QQuickItemPrivate::get(this)->_anchors;
    const qreal left = anchors ? anchors->leftMargin() : 0;
    const qreal right = anchors ? anchors->rightMargin() : 0;
    const qreal top = anchors ? anchors->topMargin() : 0;
    const qreal bottom = anchors ? anchors->bottomMargin() : 0;
    m_filling = true;
    setPosition(QPointF(left, top));
    setSize(QSizeF(parent->width() - left - right, parent->height() - top - bottom));
    m_filling = false;
}

void ulvoQuickButtonLayer::geometryChanged(const QRectF& newGeometry, const QRectF& oldGeometry)
{
    // A width or height QML gives the layer (not its anchors', nor an implicit one) ends the filling.
    if (!m_filling && !m_sizeFromQml && newGeometry.size() != oldGeometry.size() && (widthValid() || heightValid())
        && !isAnchored(this))
        m_sizeFromQml = true;
    QQuickItem::geometryChanged(newGeometry, oldGeometry);
    updateItemSize();
}

void ulvoQuickButtonLayer::connectButton()
{
    ulvoQuickButton* const button = qobject_cast<ulvoQuickButton*>(parentItem());
    if (button == m_button)
        return;
    if (m_button)
        m_button->removeLayer(this);
    m_button = button;
    if (button)
        button->addLayer(this);
}

void ulvoQuickButtonLayer::clearItem()
{
    if (!m_item)
        return;
    QQuickItem* const item = m_item;
    m_item = nullptr;
    QQuickItemPrivate::get(item)->removeItemChangeListener(this, QQuickItemPrivate::Geometry);
    item->setParentItem(nullptr);
    item->setVisible(false);
    // Later: the old item may be running one of its own handlers.
    item->deleteLater();
}

void ulvoQuickButtonLayer::load()
{
    const bool hadItem = m_item;
    clearItem();
    QQmlComponent* const component = m_active ? sourceComponent() : nullptr;
    if (!component || !component->isReady()) {
        if (component && component->isError())
            qCWarning(log_quick) << this << "cannot load its content:" << component->errorString();
        setStatus(!component ? Null : component->isError() ? Error : component->isLoading() ? Loading : Null);
        if (hadItem) {
            updateImplicitSize();
            emit itemChanged();
        }
        return;
    }
    // Made in the component's context (else the layer's) through the component's own data, as
    // `QQmlComponent::beginCreate` does, without making a public context object for each layer.
    QQmlComponentPrivate* const creator = QQmlComponentPrivate::get(component);
    QQmlContextData* context = creator->creationContext;
    if (!context) {
        QQmlContext* const own = qmlContext(this);
        context = own ? QQmlContextData::get(own) : nullptr;
    }
    QObject* const object = context ? creator->beginCreate(context) : nullptr;
    auto* const item = qobject_cast<QQuickItem*>(object);
    if (!item) {
        if (object) {
            component->completeCreate();
            delete object;
            qCWarning(log_quick) << this << "the content of a button layer must be an item";
        } else {
            qCWarning(log_quick) << this << "cannot load its content:" << component->errorString();
        }
        setStatus(Error);
        if (hadItem) {
            updateImplicitSize();
            emit itemChanged();
        }
        return;
    }
    QQmlEngine::setObjectOwnership(item, QQmlEngine::CppOwnership);
    item->setParent(this);
    item->setParentItem(this);
    m_item = item;
    updateItemSize();
    component->completeCreate();
    // A handler of the new item may have loaded another one already.
    if (m_item != item)
        return;
    QQuickItemPrivate::get(item)->addItemChangeListener(this, QQuickItemPrivate::Geometry);
    updateImplicitSize();
    if (m_mirrorContent && item->metaObject()->indexOfProperty("mirror") >= 0)
        item->setProperty("mirror", true);
    itemLoaded();
    setStatus(Ready);
    emit itemChanged();
    emit loaded();
    askState();
}

void ulvoQuickButtonLayer::updateItemSize()
{
    if (!m_item)
        return;
    if (widthValid())
        m_item->setWidth(width());
    if (heightValid())
        m_item->setHeight(height());
}

void ulvoQuickButtonLayer::updateImplicitSize()
{
    if (m_item)
        setImplicitSize(m_item->width(), m_item->height());
    else
        setImplicitSize(0, 0);
}
