#pragma once
// A foreign library read from one file whose path is a preference: the path
// as the preference last said (cleaned), a missing file reported, the browser
// visibility of the library's collection and the column sorting of its
// browser. Updates reach the job through the queued slot fileChanged; one
// asked for before workers are allowed is kept (once) and replayed when they
// are.

#include "foreign/foreignlibrarycontroller.h"
#include "foreign/foreignpreferences.h"

#include "library/models/abstractcollectionmodel.h"

#include "librarian/tracks/trackcolumn.h"

#include <QLoggingCategory>
#include <QString>

#include <utility>
#include <vector>

class Property;

class ForeignFileController : public ForeignLibraryController
{
    Q_OBJECT

public:
    using ColumnSorting = AbstractCollectionModel::ColumnSorting;

    // What tells the family's members apart.
    struct Traits {
        const char* nodeName;
        ForeignPreference pathPreference;
        const char* collectionName; // the collection the browser shows for it
        const char* sortingKey; // the settings key of its column sorting
        // A second file name tried in the folder of the configured one (or null).
        const char* alternativeFileName;
        // Whether a changed path (after a first one) starts an update.
        bool updateOnPathChange;
        const QLoggingCategory& (*logCategory)();
        const char* unsetPathWarning;
        const char* title; // of the job
        const char* icon;
    };

    // The path is the traits' preference of `preferences`.
    ForeignFileController(const Traits& traits, StateNode* parentNode, StateMap* map,
        const ForeignPreferences& preferences, std::shared_ptr<librarian::Librarian> librarian,
        const ulvo::refptr<LibrarianCollectionController>& collection,
        const ulvo::weakptr<JobController>& jobController, QObject* parent);
    ~ForeignFileController() override;

    const QString& databasePath() const { return m_databasePath; }
    const librarian::TrackOrdering& sorting() const { return m_sorting; }
    Q_INVOKABLE void setColumnSorting(const ColumnSorting& sorting);

    void stateChanged(Property* property) override;

signals:
    void databaseFileNotFound(QString path);

protected:
    // The file to read (the second name when the first is missing); empty
    // when neither exists, after the configured path was reported missing.
    void requestUpdate();
    bool isBrowserVisible() const;
    void restoreSorting();
    void storeSorting() const;
    void workersAllowed() override;
    // The end slots name the class's own start and end slots.
    virtual const char* startedSlot() const = 0;
    virtual const char* finishedSlot() const = 0;

private slots:
    void fileChanged(const QString& filePath);

private:
    const Traits& m_traits;
    ulvo::refptr<Property> m_collections;
    ulvo::refptr<Property> m_pathProperty;
    QString m_databasePath;
    librarian::TrackOrdering m_sorting;
    // An update asked for before workers were allowed.
    bool m_heldBack = false;
};
