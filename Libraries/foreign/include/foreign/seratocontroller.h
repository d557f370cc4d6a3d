#pragma once
// The library browser's view of the Serato libraries and their import: the
// node "Serato" under the librarian node, with the action trigger
// "StopRefreshing" that aborts a running import. Updates asked for before
// workers are allowed are dropped; at most one Serato import runs at a time.

#include "foreign/foreignlibrarycontroller.h"

class Property;
class ulvoDeviceHotPlugger;

class SeratoController : public ForeignLibraryController
{
    Q_OBJECT
    Q_PROPERTY(bool isUpdatingSeratoDatabase READ isWorkerUpdatingSeratoDatabase NOTIFY isUpdatingSeratoDatabaseChanged)

public:
    // The import takes the files of `supportedFileTypes` (".mp3"), the program's.
    SeratoController(StateNode* parentNode, StateMap* map, const QStringList& supportedFileTypes,
        std::shared_ptr<librarian::Librarian> librarian, const std::shared_ptr<ulvoDeviceHotPlugger>& hotPlugger,
        const ulvo::refptr<LibrarianCollectionController>& collection,
        const ulvo::weakptr<JobController>& jobController, QObject* parent = nullptr);
    ~SeratoController() override;

    Q_INVOKABLE bool isWorkerUpdatingSeratoDatabase() const { return isUpdating(); }
    // The drives' hot plugger for the import (null once it is gone).
    std::shared_ptr<ulvoDeviceHotPlugger> hotPlugger() const { return m_hotPlugger.lock(); }

    void stateChanged(Property* property) override;

public slots:
    void updateSeratoDatabase();
    void interruptSeratoDatabaseUpdate() { abortJob(); }

signals:
    void isUpdatingSeratoDatabaseChanged(bool isUpdating);

protected:
    void updatingChanged(bool updating) override { emit isUpdatingSeratoDatabaseChanged(updating); }

private slots:
    void onSeratoDatabaseParseStarted() { jobStarted(); }
    // The handle is kept; it can abort nothing any more.
    void onSeratoDatabaseParseFinished() { jobFinished(true); }

private:
    std::weak_ptr<ulvoDeviceHotPlugger> m_hotPlugger;
    ulvo::refptr<Property> m_stopRefreshing;
};
