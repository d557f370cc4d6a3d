#pragma once
// The library browser's view of the Traktor collection NML and its import:
// the node "traktor" under the librarian node. A path change only stores the
// path.

#include "foreign/foreignfilecontroller.h"

class TraktorController : public ForeignFileController
{
    Q_OBJECT
    Q_PROPERTY(
        bool isUpdatingTraktorDatabase READ isWorkerUpdatingTraktorDatabase NOTIFY isUpdatingTraktorDatabaseChanged)

public:
    static const QString kColumnSortingSettingsKey; // "ColumnSortingTraktorController"

    // The import takes the files of `supportedFileTypes` (".mp3"), the program's.
    TraktorController(StateNode* parentNode, StateMap* map, const ForeignPreferences& preferences,
        const QStringList& supportedFileTypes, std::shared_ptr<librarian::Librarian> librarian,
        const ulvo::refptr<LibrarianCollectionController>& collection,
        const ulvo::weakptr<JobController>& jobController, QObject* parent = nullptr);
    ~TraktorController() override;

    Q_INVOKABLE bool isWorkerUpdatingTraktorDatabase() const { return isUpdating(); }
    Q_INVOKABLE bool isTraktorBrowserVisible() const { return isBrowserVisible(); }

public slots:
    void updateTraktorDatabase() { requestUpdate(); }
    void interruptTraktorDatabaseUpdate() { abortJob(); }

signals:
    void isUpdatingTraktorDatabaseChanged(bool isUpdating);
    // The collection's NML version is not one the import reads.
    void versionError();
    void finishedUpdating();

protected:
    void updatingChanged(bool updating) override { emit isUpdatingTraktorDatabaseChanged(updating); }
    const char* startedSlot() const override { return "onTraktorDatabaseParseStarted"; }
    const char* finishedSlot() const override { return "onTraktorDatabaseParseFinished"; }

private slots:
    void onTraktorDatabaseParseStarted() { jobStarted(); }
    void onTraktorDatabaseParseFinished() { jobFinished(false); }
    void onTraktorDatabaseParseInitiallyDone() { emit finishedUpdating(); }
};
