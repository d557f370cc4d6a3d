#pragma once
// The library browser's view of the iTunes library and its import: the node
// "iTunes" under the librarian node. A changed path preference (after the
// first one it learns) starts an update; a missing file falls back to
// "iTunes Library.xml" in the same folder.

#include "foreign/foreignfilecontroller.h"

class ITunesController : public ForeignFileController
{
    Q_OBJECT
    Q_PROPERTY(bool isUpdatingITunesDatabase READ isWorkerUpdatingITunesDatabase NOTIFY isUpdatingITunesDatabaseChanged)

public:
    static const QString kColumnSortingSettingsKey; // "ColumnSortingITunesController"

    // The import takes the files of `supportedFileTypes` (".mp3"), the program's.
    ITunesController(StateNode* parentNode, StateMap* map, const ForeignPreferences& preferences,
        const QStringList& supportedFileTypes, std::shared_ptr<librarian::Librarian> librarian,
        const ulvo::refptr<LibrarianCollectionController>& collection,
        const ulvo::weakptr<JobController>& jobController, QObject* parent = nullptr);
    ~ITunesController() override;

    Q_INVOKABLE bool isWorkerUpdatingITunesDatabase() const { return isUpdating(); }
    Q_INVOKABLE bool isITunesBrowserVisible() const { return isBrowserVisible(); }
    void restoreSortingOfITunesController() { restoreSorting(); }

public slots:
    void updateITunesDatabase() { requestUpdate(); }
    void interruptITunesDatabaseUpdate() { abortJob(); }

signals:
    void isUpdatingITunesDatabaseChanged(bool isUpdating);

protected:
    void updatingChanged(bool updating) override { emit isUpdatingITunesDatabaseChanged(updating); }
    const char* startedSlot() const override { return "onITunesDatabaseParseStarted"; }
    const char* finishedSlot() const override { return "onITunesDatabaseParseFinished"; }

private slots:
    void onITunesDatabaseParseStarted() { jobStarted(); }
    void onITunesDatabaseParseFinished() { jobFinished(false); }
};
