#include "ulvoquickbuttonlayer.h"

#include "ulvoquickbutton.h"
#include "ulvoquicklogging.h"

#include <QMetaMethod>
#include <QQmlComponent>
#include <QQmlContext>
#include <QQmlEngine>
#include <QtQml/private/qqmldata_p.h>
#include <QtQml/private/qqmlpropertycache_p.h>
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

void ulvoQuickButtonLayer::setContent(const QVariant& content)
{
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
    const bool changed = component != sourceComponent();
    m_sourceComponentFromQml = true;
    m_sourceComponent = component;
    if (!changed)
        return;
    emit sourceComponentChanged();
    if (isComponentComplete())
        load();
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
        m_button->setButtonState(m_button->hovered());
}

int ulvoQuickButtonLayer::overrideOf(const QString& name) const
{
    // A function of that name declared in QML, found through the type's shared property cache.
    const QQmlData* const data = QQmlData::get(this);
    if (!data || !data->propertyCache)
        return -1;
    const QQmlPropertyData* const property = data->propertyCache->property(name, nullptr, nullptr);
    return property && property->isVMEFunction() ? property->coreIndex() : -1;
}

void ulvoQuickButtonLayer::applyState(const QString& state)
{
    if (m_setStateOverride == -2)
        m_setStateOverride = overrideOf(QStringLiteral("setState"));
    if (m_setStateOverride < 0) {
        setState(state);
        return;
    }
    metaObject()->method(m_setStateOverride).invoke(this, Qt::DirectConnection, Q_ARG(QVariant, QVariant(state)));
}

void ulvoQuickButtonLayer::applyFlashState(const QString& flashState)
{
    if (m_setFlashStateOverride == -2)
        m_setFlashStateOverride = overrideOf(QStringLiteral("setFlashState"));
    if (m_setFlashStateOverride < 0) {
        setFlashState(flashState);
        return;
    }
    metaObject()
        ->method(m_setFlashStateOverride)
        .invoke(this, Qt::DirectConnection, Q_ARG(QVariant, QVariant(flashState)));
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
    if (!parent)
        return;
    const QQuickAnchors* const anchors = QQuickItemPrivate::get(this)->_anchors;
    if (anchors && (anchors->fill() || anchors->centerIn() || anchors->usedAnchors()))
        return;
    const qreal left = anchors ? anchors->leftMargin() : 0;
    const qreal right = anchors ? anchors->rightMargin() : 0;
    const qreal top = anchors ? anchors->topMargin() : 0;
    const qreal bottom = anchors ? anchors->bottomMargin() : 0;
    setPosition(QPointF(left, top));
    setSize(QSizeF(parent->width() - left - right, parent->height() - top - bottom));
}

void ulvoQuickButtonLayer::geometryChanged(const QRectF& newGeometry, const QRectF& oldGeometry)
{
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
    QQmlComponent* const component = sourceComponent();
    if (!component || !component->isReady()) {
        if (component && component->isError())
            qCWarning(log_quick) << this << "cannot load its content:" << component->errorString();
        if (hadItem) {
            updateImplicitSize();
            emit itemChanged();
        }
        return;
    }
    QQmlContext* context = component->creationContext();
    if (!context)
        context = qmlContext(this);
    QObject* const object = context ? component->beginCreate(context) : nullptr;
    auto* const item = qobject_cast<QQuickItem*>(object);
    if (!item) {
        if (object) {
            component->completeCreate();
            delete object;
            qCWarning(log_quick) << this << "the content of a button layer must be an item";
        } else {
            qCWarning(log_quick) << this << "cannot load its content:" << component->errorString();
        }
        if (hadItem)
            emit itemChanged();
        return;
    }
    QQmlEngine::setObjectOwnership(item, QQmlEngine::CppOwnership);
    item->setParent(this);
    item->setParentItem(this);
    m_item = item;
    updateItemSize();
    component->completeCreate();
    if (!m_item)
        return;
    QQuickItemPrivate::get(item)->addItemChangeListener(this, QQuickItemPrivate::Geometry);
    updateImplicitSize();
    if (m_mirrorContent && item->metaObject()->indexOfProperty("mirror") >= 0)
        item->setProperty("mirror", true);
    itemLoaded();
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
