#include "VantorApplication.h"

#include "library/analysis/analysisqueue.h"
#include "library/libraryaccess/asynchronouslibrarianrunner.h"
#include "library/models/modeltypes.h"

#include "state/property.h"
#include "state/statemap.h"
#include "state/translators/twostatetranslator.h"

#include "ulvo/logging.h"

#include <boost/exception/diagnostic_information.hpp>
#include <boost/exception/exception.hpp>

#include <QCloseEvent>
#include <QDebug>
#include <QMouseEvent>
#include <QThreadPool>

#include <exception>

VantorApplication::VantorApplication(int& argc, char** argv)
    : QApplication(argc, argv)
{
    setQuitOnLastWindowClosed(true);
    AsynchronousLibrarianRunner::registerMetaTypes();
    AnalysisQueue::registerMetaTypes();
    // Before anything reads the settings store, which holds column sortings.
    registerModelMetaTypes();
    registerModelQmlTypes();
}

VantorApplication::~VantorApplication()
{
    QThreadPool* pool = QThreadPool::globalInstance();
    pool->clear();
    pool->waitForDone(-1);
    AsynchronousLibrarianRunner::stopSavePool();
    m_quitProperty = ulvo::weakptr<Property>();
}

void VantorApplication::setQuitProperty(Property* property)
{
    m_quitProperty = ulvo::weakptr<Property>(property);
}

bool VantorApplication::deferQuitRequest(Property* quit)
{
    if (quit == nullptr)
        return false;
    const ulvo::refptr<Translator> translator = quit->translator();
    auto* twoState = dynamic_cast<TwoStateTranslator*>(translator.get());
    if (twoState == nullptr || twoState->state())
        return false;
    twoState->toggle(true);
    return true;
}

bool VantorApplication::event(QEvent* event)
{
    if (event->type() != QEvent::Close)
        return QApplication::event(event);
    if (deferQuitRequest(m_quitProperty.lock().get())) {
        qCInfo(log_vantor) << "Quit request: \"/Client/Quit\" turned on";
        event->ignore();
        return true;
    }
    const bool handled = QApplication::event(event);
    // The close request's normal course: the event loop ends, unless a
    // widget window refused to close.
    if (event->isAccepted())
        quit();
    return handled;
}

bool VantorApplication::notify(QObject* receiver, QEvent* event)
{
    try {
        if (event->type() == QEvent::MouseButtonPress) {
            const auto* press = static_cast<QMouseEvent*>(event);
            if (press->button() == Qt::RightButton && press->modifiers().testFlag(Qt::MetaModifier)) {
                // A Control-click arrives as a plain right-button press.
                QMouseEvent plain(QEvent::MouseButtonPress, press->localPos(), press->windowPos(), press->screenPos(),
                    Qt::RightButton, Qt::NoButton, Qt::NoModifier);
                return QApplication::notify(receiver, &plain);
            }
        }
        return QApplication::notify(receiver, event);
    } catch (const std::exception& exception) {
        qWarning() << "std::exception in VantorApplication::notify" << exception.what();
    } catch (const boost::exception& exception) {
        qWarning() << "boost::exception in VantorApplication::notify"
                   << QString::fromStdString(boost::diagnostic_information(exception));
    } catch (...) {
        qWarning() << "unknown exception in VantorApplication::notify";
    }
    return true;
}
