#include "assignments/models.h"

#include "state/translators/childlisttranslator.h"
#include "state/translators/stringtranslator.h"

namespace ulvoAssignments
{

const QStringList kOutputAssignmentTypes = { QStringLiteral("ValueOutputAssignment"),
    QStringLiteral("OutputAssignment"), QStringLiteral("ColorOutputAssignment") };
const QStringList kInputAssignmentTypes = { QStringLiteral("ValueNoteAssignment"), QStringLiteral("ValueCCAssignment"),
    QStringLiteral("NoteAssignment"), QStringLiteral("CCAssignment"), QStringLiteral("InputAssignment") };

QString assignmentCategory(const QString& type)
{
    static const QHash<QString, QString> categories = {
        { QStringLiteral("ValueOutputAssignment"), QStringLiteral("Output") },
        { QStringLiteral("OutputAssignment"), QStringLiteral("Output") },
        { QStringLiteral("ColorOutputAssignment"), QStringLiteral("Color") },
        { QStringLiteral("ValueNoteAssignment"), QStringLiteral("Note") },
        { QStringLiteral("ValueCCAssignment"), QStringLiteral("CC") },
        { QStringLiteral("NoteAssignment"), QStringLiteral("Note") },
        { QStringLiteral("CCAssignment"), QStringLiteral("CC") },
        { QStringLiteral("InputAssignment"), QStringLiteral("Input") },
    };
    return categories.value(type, type);
}

namespace
{

ChildListTranslator* childList(const ulvo::refptr<Property>& property)
{
    return property ? dynamic_cast<ChildListTranslator*>(property->translator().get()) : nullptr;
}

QString withoutQuotes(QString text)
{
    return text.remove(QLatin1Char('"'));
}

} // namespace

// --- AssignmentModel ---

AssignmentModel::AssignmentModel(StateMap* stateMap, QString prefix)
    : Model(stateMap, prefix, QStringLiteral("%1Assignment/Root/children").arg(prefix))
{
    m_roles = {
        { QStringLiteral("name"), prefix + QStringLiteral("Assignment/Root/%1/_property_objectName/Assignment") },
        { QStringLiteral("type"), prefix + QStringLiteral("Assignment/Root/%1/Type") },
        { QStringLiteral("subType"), prefix + QStringLiteral("Assignment/Root/%1/Child-1/Type") },
    };
}

void AssignmentModel::setFilter(int f)
{
    if (f == m_filter)
        return;
    beginResetModel();
    m_filter = f;
    resetEntries();
    endResetModel();
    buildEntries();
    emit filterChanged();
}

void AssignmentModel::buildEntries()
{
    ChildListTranslator* list = childList(m_watchedProperty);
    if (!list)
        return;
    const int stamp = nextBuildStamp();
    const QStringList names = list->children();
    for (int i = 0; i < names.size(); ++i) {
        const QString& child = names[i];
        const QString base = m_prefix + QStringLiteral("Assignment/Root/") + child;
        const std::optional<QString> type = stringAt(base + QStringLiteral("/Type"));
        if (!type)
            continue;
        const QString objectName
            = stringAt(base + QStringLiteral("/_property_objectName/Assignment")).value_or(QString());
        QString subType;
        QString subName;
        if (*type == QLatin1String("Repeater")) {
            const QString childBase = base + QStringLiteral("/Child-1");
            subType = stringAt(childBase + QStringLiteral("/Type")).value_or(QString());
            subName = stringAt(childBase + QStringLiteral("/_property_objectName/Assignment")).value_or(QString());
        }
        const bool output = kOutputAssignmentTypes.contains(*type) || kOutputAssignmentTypes.contains(subType);
        const bool input = kInputAssignmentTypes.contains(*type) || kInputAssignmentTypes.contains(subType);
        if ((m_filter == 1 && output) || (m_filter == 2 && input))
            continue;
        Entry* parent = root();
        if (output || input) {
            if (m_filter == 0)
                parent = findOrCreateChildEntry(
                    root(), output ? QStringLiteral("Outputs") : QStringLiteral("Inputs"), QString(), -1, stamp);
        } else {
            parent = findOrCreateChildEntry(root(), QStringLiteral("Other"), QString(), -1, stamp);
        }
        QString label = !subName.isEmpty() ? subName : objectName;
        if (label.isEmpty())
            label = QStringLiteral("Assignment %1").arg(i + 1);
        label = withoutQuotes(label).trimmed();
        if (!label.contains(QLatin1Char('/'))) {
            const QString category = assignmentCategory(subType.isEmpty() ? *type : subType);
            parent = findOrCreateChildEntry(parent, category, QString(), -1, stamp);
        } else {
            const QStringList parts = label.split(QLatin1Char('/'), Qt::SkipEmptyParts);
            if (parts.size() >= 2) {
                for (int p = 0; p + 1 < parts.size(); ++p)
                    parent = findOrCreateChildEntry(parent, parts[p], QString(), -1, stamp);
                label = parts.last();
            }
        }
        findOrCreateChildEntry(parent, label, child, i, stamp);
    }
    removeUnusedEntries(root());
}

// --- ControlModel ---

ControlModel::ControlModel(StateMap* stateMap, QString prefix)
    : Model(stateMap, prefix, QStringLiteral("%1Device/Root/_property_controls/children").arg(prefix))
{
    const QString base = prefix + QStringLiteral("Device/Root/_property_controls/%1/Component/_property_");
    const char* const roles[][2] = {
        { "name", "name" },
        { "mainType", "mainType" },
        { "subType", "subType" },
        { "messageType", "messageType" },
        { "channel", "channel" },
        { "midiIndex", "index" },
        { "lsbMidiIndex", "lsbIndex" },
        { "hasVelocity", "hasVelocity" },
        { "hasAftertouch", "hasAftertouch" },
        { "hasDoublePrecision", "hasDoublePrecision" },
        { "encoderType", "encoderType" },
    };
    for (const auto& role : roles)
        m_roles.push_back(
            { QString::fromLatin1(role[0]), base + QString::fromLatin1(role[1]) + QStringLiteral("/Assignment") });
}

void ControlModel::buildEntries()
{
    ChildListTranslator* list = childList(m_watchedProperty);
    if (!list)
        return;
    const int stamp = nextBuildStamp();
    const QStringList names = list->children();
    for (int i = 0; i < names.size(); ++i) {
        const QString base = QStringLiteral("%1Device/Root/_property_controls/%2/Component").arg(m_prefix).arg(i);
        const std::optional<QString> messageType = stringAt(base + QStringLiteral("/_property_messageType/Assignment"));
        const std::optional<QString> mainType = stringAt(base + QStringLiteral("/_property_mainType/Assignment"));
        const std::optional<QString> subType = stringAt(base + QStringLiteral("/_property_subType/Assignment"));
        const std::optional<QString> midiIndex = stringAt(base + QStringLiteral("/_property_index/Assignment"));
        if (!messageType || !mainType || !subType || !midiIndex)
            continue;
        Entry* parent = findOrCreateChildEntry(root(), withoutQuotes(*messageType), QString(), -1, stamp);
        parent = findOrCreateChildEntry(parent, withoutQuotes(*mainType), QString(), -1, stamp);
        const QString sub = withoutQuotes(*subType);
        if (!sub.isEmpty() && sub != QLatin1String("None"))
            parent = findOrCreateChildEntry(parent, sub, QString(), -1, stamp);
        // The entry node is named by its position; the child list also names
        // the list property's own properties, so its i-th name is not the entry's.
        findOrCreateChildEntry(
            parent, QString::number(withoutQuotes(*midiIndex).trimmed().toInt()), QString::number(i), i, stamp);
    }
    removeUnusedEntries(root());
}

// --- StateMapModel ---

StateMapModel::StateMapModel(StateMap* stateMap, QString rootPath, int assignableFilter)
    : Model(stateMap, rootPath, rootPath + QStringLiteral("/children"))
    , m_assignableFilter(assignableFilter)
    , m_rootSegments(rootPath.split(QLatin1Char('/'), Qt::SkipEmptyParts))
{
}

void StateMapModel::buildEntries()
{
    nextBuildStamp();
    if (!m_stateMap)
        return;
    const std::string prefix = m_prefix.toStdString();
    static const std::string kChildren = "/children";
    // The map is ordered by path: the properties below the root are one run.
    for (auto it = m_stateMap->begin(); it != m_stateMap->end(); ++it) {
        const std::string& path = it->first;
        if (path.compare(0, prefix.size(), prefix) != 0) {
            if (path > prefix)
                break;
            continue;
        }
        if (path.size() >= kChildren.size()
            && path.compare(path.size() - kChildren.size(), kChildren.size(), kChildren) == 0)
            continue;
        const ulvo::refptr<Property>& property = it->second;
        if (m_assignableFilter == 1 && !property->isUserAssignableAsInput())
            continue;
        if (m_assignableFilter == 2 && !property->isUserAssignableAsOutput())
            continue;
        buildEntryForProperty(property, QString::fromStdString(path));
    }
}

Model::Entry* StateMapModel::buildEntryForProperty(const ulvo::refptr<Property>& property, const QString& path)
{
    if (!property || !property->translator())
        return nullptr;
    const int type = property->stateType();
    if (type == 6 || type == 9 || type == 20 || type == 24)
        return nullptr;
    const QStringList parts = path.split(QLatin1Char('/'), Qt::SkipEmptyParts);
    if (parts.isEmpty())
        return nullptr;
    Entry* parent = root();
    int cursor = 0;
    for (int i = 0; i + 1 < parts.size(); ++i) {
        if (cursor < m_rootSegments.size()) {
            const bool same = parts[i] == m_rootSegments[cursor];
            ++cursor;
            if (same)
                continue;
        }
        parent = findOrCreateChildEntry(parent, parts[i], QString(), -2, m_buildStamp);
    }
    return findOrCreateChildEntry(parent, parts.last(), path, -1, m_buildStamp);
}

Model::Entry* StateMapModel::buildEntryForPath(const QString& path)
{
    if (!m_stateMap || !m_stateMap->propertyExists(path.toStdString()))
        return nullptr;
    return buildEntryForProperty(m_stateMap->getProperty(path.toStdString()), path);
}

QModelIndex StateMapModel::getIndexForPath(QString path)
{
    Entry* entry = buildEntryForPath(path);
    return entry ? indexForEntry(entry) : QModelIndex();
}

} // namespace ulvoAssignments
