#pragma once
// QML guards of one property.
//
// "QmlPropertyFilter" holds back every replace and modify of its property
// while it is active (or while the document's function isActive() says so),
// asks the interface for a decision with userInputRequired(), and lets the
// held change through once when QML calls acceptChange().
//
// "QmlSimplePropertyFilter" refuses every replace and modify while active:
// the property is read-only for everybody.
//
// Filters are asked on the thread that applies a change, which may be an
// engine thread; the held and accepted changes are guarded by a lock, and a
// QML isActive() is only called on the item's own thread (elsewhere `active`
// decides). Signals emitted on other threads reach QML in the item's thread.

#include "state/bindings/ownerlink.h"
#include "state/bindings/qobjproperty.h"

#include <QMetaMethod>
#include <QObject>
#include <QPointer>
#include <QQuickItem>

#include <atomic>
#include <mutex>

class QmlPropertyFilter : public QQuickItem
{
    Q_OBJECT
    Q_PROPERTY(QObjProperty* filterProperty READ filterProperty WRITE setFilterProperty NOTIFY filterPropertyChanged)
    Q_PROPERTY(bool active READ active WRITE setActive NOTIFY activeChanged)
public:
    // The filter the property holds; it asks its item.
    class TheFilter : public Property::Filter
    {
    public:
        explicit TheFilter(QmlPropertyFilter* owner);
        bool checkStateOperation(StateChannel::MessageType type, const State& state) override;

    private:
        friend class QmlPropertyFilter;
        ulvo::OwnerLink<QmlPropertyFilter> m_owner;
    };

    explicit QmlPropertyFilter(QQuickItem* parent = nullptr);
    ~QmlPropertyFilter() override;

    QObjProperty* filterProperty() const { return m_filterProperty; }
    // Moves the filter to `property`'s property, whatever `active` says.
    void setFilterProperty(QObjProperty* property);
    bool active() const { return m_active.load(std::memory_order_acquire); }
    void setActive(bool active);

    bool checkStateOperation(StateChannel::MessageType type, const State& state);
    // Attach and detach the filter to and from the current property.
    void addFilter();
    void removeFilter();

public slots:
    // Sends the held change again and lets it through once.
    void acceptChange();

signals:
    void filterPropertyChanged();
    void activeChanged();
    void userInputRequired();
    void changeAccepted();

private:
    struct Change {
        int type = 0;
        State state;
    };

    // `active`, or the document's isActive() when it can be called here.
    bool decideToHold();

    QPointer<QObjProperty> m_filterProperty;
    ulvo::refptr<Property> m_filteredProperty; // where the filter is attached
    std::atomic<bool> m_active { false };
    QMetaMethod m_isActive; // item's thread only
    bool m_isActiveLookedUp = false;
    const ulvo::refptr<TheFilter> m_filter;
    std::mutex m_changesLock;
    Change m_held;
    Change m_accepted;
};

// A filter with one switch, the same answer for every operation: changes
// pass while it is open. An owner whose properties nobody else may change
// keeps it closed and opens it only around its own writes (`Opening`).
class SimpleFilter : public Property::Filter
{
public:
    // Opens the filter for the lifetime of the object.
    class Opening
    {
    public:
        explicit Opening(SimpleFilter& filter)
            : m_filter(filter)
        {
            m_filter.setOpen(true);
        }
        ~Opening() { m_filter.setOpen(false); }
        Opening(const Opening&) = delete;
        Opening& operator=(const Opening&) = delete;

    private:
        SimpleFilter& m_filter;
    };

    explicit SimpleFilter(bool open = false)
        : m_open(open)
    {
    }
    bool checkStateOperation(StateChannel::MessageType, const State&) override
    {
        return m_open.load(std::memory_order_acquire);
    }
    void setOpen(bool open) { m_open.store(open, std::memory_order_release); }
    bool isOpen() const { return m_open.load(std::memory_order_acquire); }

private:
    std::atomic<bool> m_open;
};

class QmlSimplePropertyFilter : public QObject
{
    Q_OBJECT
    // The notify signals are declared for QML; this type never emits them.
    Q_PROPERTY(QObjProperty* filterProperty READ filterProperty WRITE setFilterProperty NOTIFY filterPropertyChanged)
    Q_PROPERTY(bool active READ active WRITE setActive NOTIFY activeChanged)
public:
    explicit QmlSimplePropertyFilter(QObject* parent = nullptr);
    ~QmlSimplePropertyFilter() override;

    QObjProperty* filterProperty() const { return m_filterProperty; }
    // Only stored: the filter follows on the next change of `active`.
    void setFilterProperty(QObjProperty* property) { m_filterProperty = property; }
    bool active() const { return m_active; }
    // Attaches the filter to the current property when switched on, and
    // detaches it from the property it was attached to when switched off.
    void setActive(bool active);

signals:
    void filterPropertyChanged();
    void activeChanged();

private:
    QPointer<QObjProperty> m_filterProperty;
    bool m_active = false;
    const ulvo::refptr<SimpleFilter> m_filter;
    ulvo::refptr<Property> m_attachedTo;
};
