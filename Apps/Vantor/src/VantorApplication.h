#pragma once

#include "ulvo/refcounted.h"

#include <QApplication>

class Property;

// The program's application object; quits when its last window closes. When
// it ends, the global thread pool has finished its tasks and the library
// writes still queued in the background have reached the disk.
//
// A quit request (a close event sent to this object) first turns the
// two-state property "/Client/Quit" on, so that the interface can finish its
// work; a quit request while it is on ends the event loop.
class VantorApplication : public QApplication
{
    Q_OBJECT
public:
    VantorApplication(int& argc, char** argv);
    ~VantorApplication() override;

    // Kept weakly; null forgets the property.
    void setQuitProperty(Property* property);

    bool notify(QObject* receiver, QEvent* event) override;

    // Turns `quit` on when it is a two-state property that is off: the quit
    // request then waits for the interface. False (the request takes its
    // normal course) for no property, another kind or one already on.
    static bool deferQuitRequest(Property* quit);

protected:
    bool event(QEvent* event) override;

private:
    ulvo::weakptr<Property> m_quitProperty;
};
