#pragma once
// The mapping editor's three models over the entry tree of Model:
// - AssignmentModel: a device's assignments (its "Assignment" control tree),
//   grouped into "Outputs", "Inputs" and "Other", by category of assignment
//   type and by the "/"-separated folders of their object names; `filter`
//   1 hides the outputs, 2 the inputs.
// - ControlModel: a device's controls (the device document root's
//   "controls" list), grouped by message, main and sub type, each labelled
//   with its MIDI index.
// - StateMapModel: any subtree of the state tree, a folder per path segment
//   and a leaf per property, optionally only those a user may assign as
//   mapping inputs (1) or outputs (2).

#include "assignments/model.h"

#include <QStringList>

namespace ulvoAssignments
{

// The assignment types of each direction, and the category of a type (an
// unlisted type is its own category).
extern const QStringList kOutputAssignmentTypes;
extern const QStringList kInputAssignmentTypes;
QString assignmentCategory(const QString& type);

class AssignmentModel : public Model
{
    Q_OBJECT
    Q_PROPERTY(int filter READ filter WRITE setFilter NOTIFY filterChanged)
public:
    AssignmentModel(StateMap* stateMap, QString prefix);

signals:
    void filterChanged();

public slots:
    void setFilter(int f);
    int filter() const { return m_filter; }
    void buildEntries() override;

private:
    int m_filter = 0;
};

class ControlModel : public Model
{
    Q_OBJECT
public:
    ControlModel(StateMap* stateMap, QString prefix);

public slots:
    void buildEntries() override;
};

class StateMapModel : public Model
{
    Q_OBJECT
public:
    StateMapModel(StateMap* stateMap, QString rootPath, int assignableFilter);

    Entry* buildEntryForProperty(const ulvo::refptr<Property>& property, const QString& path);
    Entry* buildEntryForPath(const QString& path);

public slots:
    void buildEntries() override;
    QModelIndex getIndexForPath(QString path);

private:
    const int m_assignableFilter;
    const QStringList m_rootSegments;
};

} // namespace ulvoAssignments
