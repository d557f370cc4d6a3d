#pragma once
// The library browser's view of the Rekordbox collection XML and its
// import: the node "rekordbox" under the librarian node. A path change only
// stores the path; the column sorting is written back when it goes.

#include "foreign/foreignfilecontroller.h"

class RekordBoxController : public ForeignFileController
{
    Q_OBJECT
    Q_PROPERTY(bool isUpdatingRekordBoxDatabase READ isWorkerUpdatingRekordBoxDatabase NOTIFY
            isUpdatingRekordBoxDatabaseChanged)

public:
    static const QString kColumnSortingSettingsKey; // "ColumnSortingRekordBoxController"

    // The import takes the files of `supportedFileTypes` (".mp3"), the program's.
    RekordBoxController(StateNode* parentNode, StateMap* map, const ForeignPreferences& preferences,
        const QStringList& supportedFileTypes, std::shared_ptr<librarian::Librarian> librarian,
        const ulvo::refptr<LibrarianCollectionController>& collection,
        const ulvo::weakptr<JobController>& jobController, QObject* parent = nullptr);
    ~RekordBoxController() override;

    Q_INVOKABLE bool isWorkerUpdatingRekordBoxDatabase() const { return isUpdating(); }
    Q_INVOKABLE bool isRekordBoxBrowserVisible() const { return isBrowserVisible(); }

public slots:
    void updateRekordBoxDatabase() { requestUpdate(); }
    void interruptRekordBoxDatabaseUpdate() { abortJob(); }

signals:
    void isUpdatingRekordBoxDatabaseChanged(bool isUpdating);
    void finishedUpdating();

protected:
    void updatingChanged(bool updating) override { emit isUpdatingRekordBoxDatabaseChanged(updating); }
    const char* startedSlot() const override { return "onRekordBoxDatabaseParseStarted"; }
    const char* finishedSlot() const override { return "onRekordBoxDatabaseParseFinished"; }

private slots:
    void onRekordBoxDatabaseParseStarted() { jobStarted(); }
    void onRekordBoxDatabaseParseFinished() { jobFinished(false); }
    void onRekordBoxDatabaseParseInitiallyDone() { emit finishedUpdating(); }
};
