#pragma once
// Item models of list-valued properties for list views, combo boxes and
// menus. A model follows each state change of its property with the
// smallest set of row removals and insertions, so that views keep their
// delegates: rows whose text is no longer an entry leave, entries whose text
// was not there before come in at their position.
//
// "StringListTranslatorPropertyModel": the entries of a string-list
// property, the two texts of a two-state property or the child names of a
// child-list property. "SelectableStringListTranslatorPropertyModel": the
// entries of a selectable string list with the role "selected" (257).
//
// Main thread: the models observe without queueing, and interface properties
// notify on the main thread.

#include "state/bindings/qobjproperty.h"
#include "state/bindings/qpropertyobserver.h"

#include <QHash>
#include <QPointer>
#include <QStringListModel>

class SelectableStringListTranslator;

// What both models share: the observed property, the last entries and the
// row changes.
class StringListPropertyModelBase : public QStringListModel, public QPropertyObserver
{
    Q_OBJECT
public:
    // The property observed now (null while none).
    Property* observedProperty() const { return m_observed.get(); }

    void stateChanged(Property* property) override;

protected:
    explicit StringListPropertyModelBase(QObject* parent);
    ~StringListPropertyModelBase() override;

    // Observes `property` (may be null) instead of the current one.
    void observe(Property* property);
    // The entries `property` shows in this model.
    virtual QStringList entriesOf(Property* property) const = 0;
    // Called when a change leaves the entries as they were.
    virtual void entriesUnchanged() { }

private:
    // Removes the rows that are no entry, inserts the entries that are new.
    void applyRowChanges(const QStringList& entries);

    ulvo::refptr<Property> m_observed;
    QStringList m_lastEntries;
};

class StringListTranslatorPropertyModel : public StringListPropertyModelBase
{
    Q_OBJECT
    Q_PROPERTY(QObjProperty* stateProperty READ stateProperty WRITE setStateProperty NOTIFY statePropertyChanged)
public:
    explicit StringListTranslatorPropertyModel(QObject* parent = nullptr);
    ~StringListTranslatorPropertyModel() override;

    QObjProperty* stateProperty() const { return m_stateProperty.get(); }
    // Clearing it stops the observation and leaves the rows as they are.
    void setStateProperty(QObjProperty* property);

signals:
    void statePropertyChanged();

protected:
    QStringList entriesOf(Property* property) const override;

private:
    ulvo::refptr<QObjProperty> m_stateProperty;
};

class SelectableStringListTranslatorPropertyModel : public StringListPropertyModelBase
{
    Q_OBJECT
    Q_PROPERTY(QObjProperty* stateProperty READ stateProperty WRITE setStateProperty NOTIFY statePropertyChanged)
public:
    static constexpr int kSelectedRole = Qt::UserRole + 1;

    explicit SelectableStringListTranslatorPropertyModel(QObject* parent = nullptr);
    ~SelectableStringListTranslatorPropertyModel() override;

    QObjProperty* stateProperty() const { return m_stateProperty; }
    void setStateProperty(QObjProperty* property);
    // The observed property's translator when it is a selectable list, else null.
    ulvo::refptr<SelectableStringListTranslator> translator() const;

    QHash<int, QByteArray> roleNames() const override;
    // "selected": whether the row is selected.
    QVariant data(const QModelIndex& index, int role) const override;
    // "selected": selects the row, whatever the value (deselection is the translator's rule).
    bool setData(const QModelIndex& index, const QVariant& value, int role) override;

signals:
    void statePropertyChanged();

protected:
    QStringList entriesOf(Property* property) const override;
    // A selection change keeps the texts: views re-read "selected".
    void entriesUnchanged() override;

private:
    QPointer<QObjProperty> m_stateProperty;
};
