#pragma once
// Run-time switches for every logging category: the state node "/Debug" gets
// one string property per category, named after it, holding four characters
// "0"/"1" for its info, debug, warning and critical output ("0011": warnings
// and critical messages on). Setting a property applies it to the category;
// the switches are kept in "VantorDebugState.json" in the user state folder.
//
// The installed category filter runs while Qt holds its category registry
// lock, on whatever thread creates a category: it only records the category.
// Properties are registered later on the controller's (main) thread.

#include "state/statenode.h"

#include <QLoggingCategory>
#include <QObject>
#include <QString>

#include <map>
#include <mutex>
#include <vector>

class StateMap;

class DebugController : public QObject, public StateNode
{
    Q_OBJECT
public:
    static constexpr const char* kStateFileName = "VantorDebugState.json";
    static constexpr const char* kStateFileVersion = "1.0.0";

    // Restores the stored switches, installs the category filter and registers
    // the categories that exist already. `stateFile` empty: the default file
    // in the user state folder.
    DebugController(StateNode* parent, StateMap* map, const QString& stateFile = QString());
    // Removes the filter, then saves "/Debug/" to the state file.
    ~DebugController() override;

    static void myCategoryFilter(QLoggingCategory* category);
    void logCategoryCallback(QLoggingCategory* category);

    void stateChanged(Property* property) override;

    QString stateFilePath() const { return m_stateFile; }
    // Registers the categories recorded by the filter (controller's thread).
    void registerPendingCategories();

public slots:
    void initCategory(QLoggingCategory* category);

private:
    static QString switchesOf(const QLoggingCategory* category);

    std::map<ulvo::refptr<Property>, QLoggingCategory*> m_categories;
    QLoggingCategory::CategoryFilter m_previousFilter = nullptr;
    QString m_stateFile;

    std::mutex m_pendingLock;
    std::vector<QLoggingCategory*> m_pending;
    bool m_registrationPosted = false; // guarded by m_pendingLock
};

// A thread-check hook beside the controller; it does nothing.
void acheckThreadIsMainThread(int, const char*);
