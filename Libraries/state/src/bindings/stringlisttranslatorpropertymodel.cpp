#include "state/bindings/stringlisttranslatorpropertymodel.h"

#include "state/translators/childlisttranslator.h"
#include "state/translators/selectablestringlisttranslator.h"
#include "state/translators/twostatetranslator.h"

#include <QSet>

#include <algorithm>

// --- StringListPropertyModelBase -------------------------------------------------

StringListPropertyModelBase::StringListPropertyModelBase(QObject* parent)
    : QStringListModel(parent)
    , QPropertyObserver(false)
{
}

StringListPropertyModelBase::~StringListPropertyModelBase()
{
    if (m_observed)
        m_observed->removeObserver(forwarder());
}

void StringListPropertyModelBase::observe(Property* property)
{
    if (m_observed)
        m_observed->removeObserver(forwarder());
    m_observed = property;
    // A typed property tells the forwarder at once, which fills the rows.
    if (m_observed)
        m_observed->addObserver(forwarder());
}

void StringListPropertyModelBase::stateChanged(Property* property)
{
    if (!property || property != m_observed.get())
        return;
    const QStringList entries = entriesOf(property);
    if (entries == m_lastEntries) {
        entriesUnchanged();
        return;
    }
    applyRowChanges(entries);
    m_lastEntries = entries;
}

void StringListPropertyModelBase::applyRowChanges(const QStringList& entries)
{
    const QSet<QString> wanted(entries.begin(), entries.end());
    for (int row = 0; row < rowCount();) {
        if (wanted.contains(index(row).data(Qt::DisplayRole).toString()))
            ++row;
        else
            removeRows(row, 1);
    }
    const QSet<QString> before(m_lastEntries.begin(), m_lastEntries.end());
    for (int i = 0; i < entries.size(); ++i) {
        if (before.contains(entries[i]))
            continue;
        // Rows kept from a list with repeated texts can be fewer than the
        // positions; such an entry goes to the end.
        const int row = std::min(i, rowCount());
        insertRows(row, 1);
        setData(index(row), entries[i], Qt::EditRole);
    }
}

// --- StringListTranslatorPropertyModel -------------------------------------------

StringListTranslatorPropertyModel::StringListTranslatorPropertyModel(QObject* parent)
    : StringListPropertyModelBase(parent)
{
}

StringListTranslatorPropertyModel::~StringListTranslatorPropertyModel() = default;

void StringListTranslatorPropertyModel::setStateProperty(QObjProperty* property)
{
    if (property == m_stateProperty.get())
        return;
    m_stateProperty = property;
    observe(property ? property->prop() : nullptr);
    emit statePropertyChanged();
}

QStringList StringListTranslatorPropertyModel::entriesOf(Property* property) const
{
    const ulvo::refptr<Translator> translator = property->translator();
    if (auto* twoState = qobject_cast<TwoStateTranslator*>(translator.get()))
        return twoState->getQStringList();
    if (auto* list = qobject_cast<StringListTranslator*>(translator.get()))
        return list->getQStringList();
    if (auto* children = qobject_cast<ChildListTranslator*>(translator.get())) {
        QStringList names;
        const int count = children->numChildren();
        for (int i = 0; i < count; ++i)
            names.append(children->childAt(i));
        return names;
    }
    return {};
}

// --- SelectableStringListTranslatorPropertyModel ---------------------------------

SelectableStringListTranslatorPropertyModel::SelectableStringListTranslatorPropertyModel(QObject* parent)
    : StringListPropertyModelBase(parent)
{
}

SelectableStringListTranslatorPropertyModel::~SelectableStringListTranslatorPropertyModel() = default;

void SelectableStringListTranslatorPropertyModel::setStateProperty(QObjProperty* property)
{
    if (property == m_stateProperty)
        return;
    m_stateProperty = property;
    observe(property ? property->prop() : nullptr);
    emit statePropertyChanged();
}

ulvo::refptr<SelectableStringListTranslator> SelectableStringListTranslatorPropertyModel::translator() const
{
    Property* property = observedProperty();
    return property ? ulvo::dynamic_refptr_cast<SelectableStringListTranslator>(property->translator())
                    : ulvo::refptr<SelectableStringListTranslator>();
}

QStringList SelectableStringListTranslatorPropertyModel::entriesOf(Property* property) const
{
    const ulvo::refptr<Translator> translator = property->translator();
    if (auto* list = qobject_cast<SelectableStringListTranslator*>(translator.get()))
        return list->getQStringList();
    return {};
}

void SelectableStringListTranslatorPropertyModel::entriesUnchanged()
{
    beginResetModel();
    endResetModel();
}

QHash<int, QByteArray> SelectableStringListTranslatorPropertyModel::roleNames() const
{
    QHash<int, QByteArray> names = QStringListModel::roleNames();
    names.insert(kSelectedRole, QByteArrayLiteral("selected"));
    return names;
}

QVariant SelectableStringListTranslatorPropertyModel::data(const QModelIndex& index, int role) const
{
    if (role != kSelectedRole)
        return QStringListModel::data(index, role);
    const ulvo::refptr<SelectableStringListTranslator> list = translator();
    if (!list || !index.isValid() || index.row() >= rowCount())
        return QVariant();
    return list->selection().contains(index.row());
}

bool SelectableStringListTranslatorPropertyModel::setData(const QModelIndex& index, const QVariant& value, int role)
{
    if (role != kSelectedRole)
        return QStringListModel::setData(index, value, role);
    const ulvo::refptr<SelectableStringListTranslator> list = translator();
    if (!list || !index.isValid() || index.row() >= rowCount())
        return false;
    QList<int> selection = list->selection();
    selection.append(index.row());
    list->setSelection(selection);
    return true;
}
