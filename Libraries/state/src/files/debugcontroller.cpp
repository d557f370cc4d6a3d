#include "state/files/debugcontroller.h"

#include "state/files/statedeserializer.h"
#include "state/statelogging.h"
#include "state/statemap.h"
#include "state/files/stateserializer.h"
#include "state/translators/stringtranslator.h"

#include <QCoreApplication>
#include <QDir>
#include <QStandardPaths>
#include <QThread>

#include <atomic>

Q_DECLARE_METATYPE(QLoggingCategory*)

namespace
{

// Read only by the filter, which Qt runs under its registry lock; set and
// cleared around installFilter, which takes the same lock.
std::atomic<DebugController*> s_debugController { nullptr };

QString defaultStateFile()
{
    const QString folder = QStandardPaths::writableLocation(QStandardPaths::AppDataLocation);
    QDir().mkpath(folder);
    return QDir(folder).filePath(QString::fromLatin1(DebugController::kStateFileName));
}

} // namespace

void acheckThreadIsMainThread(int, const char*) { }

DebugController::DebugController(StateNode* parent, StateMap* map, const QString& stateFile)
    : QObject(nullptr)
    , StateNode(parent, "Debug", map, true)
    , m_stateFile(stateFile.isEmpty() ? defaultStateFile() : stateFile)
{
    qRegisterMetaType<QLoggingCategory*>("QLoggingCategory*");

    // Stored switches go into their properties before the categories register them.
    {
        ulvo::refptr<StateDeSerializer> reader(new StateDeSerializer(map, QString::fromLatin1(kStateFileVersion)));
        if (reader->setupForReading(reader->rootFromFile(m_stateFile)))
            reader->restoreNode(this, false, nullptr, true);
        reader->reset();
    }

    s_debugController.store(this);
    m_previousFilter = QLoggingCategory::installFilter(&DebugController::myCategoryFilter);
    // The filter has just recorded every existing category; the registry lock
    // is free again, so they can be registered now.
    registerPendingCategories();
}

DebugController::~DebugController()
{
    // Afterwards no filter call can reach this object: Qt swaps filters under
    // the lock its filter calls run under.
    QLoggingCategory::installFilter(m_previousFilter);
    s_debugController.store(nullptr);

    if (ulvo::refptr<StateMap> map = stateMap()) {
        ulvo::refptr<StateSerializer> writer(new StateSerializer(map.get()));
        if (!writer->saveToFile(m_stateFile, { QStringLiteral("/Debug/") }, QString::fromLatin1(kStateFileVersion)))
            qCWarning(log_ulvo_statemap) << "Debug switches could not be saved to" << m_stateFile;
    }
    m_categories.clear();
}

void DebugController::myCategoryFilter(QLoggingCategory* category)
{
    if (DebugController* controller = s_debugController.load())
        controller->logCategoryCallback(category);
}

void DebugController::logCategoryCallback(QLoggingCategory* category)
{
    if (m_previousFilter)
        m_previousFilter(category);
    // Only record here: Qt holds its registry lock, and registering a property
    // may create objects or log.
    bool post = false;
    {
        std::lock_guard<std::mutex> guard(m_pendingLock);
        m_pending.push_back(category);
        post = !m_registrationPosted;
        m_registrationPosted = true;
    }
    if (post && QCoreApplication::instance()) {
        // Delivered by the main thread's event loop; the weak reference makes
        // a call that arrives after the controller is gone do nothing.
        ulvo::weakptr<DebugController> self(this);
        QMetaObject::invokeMethod(
            QCoreApplication::instance(),
            [self] {
                if (ulvo::refptr<DebugController> controller = self.lock())
                    controller->registerPendingCategories();
            },
            Qt::QueuedConnection);
    }
}

void DebugController::registerPendingCategories()
{
    std::vector<QLoggingCategory*> pending;
    {
        std::lock_guard<std::mutex> guard(m_pendingLock);
        pending.swap(m_pending);
        m_registrationPosted = false;
    }
    for (QLoggingCategory* category : pending)
        initCategory(category);
}

QString DebugController::switchesOf(const QLoggingCategory* category)
{
    QString text;
    for (const bool on : { category->isInfoEnabled(), category->isDebugEnabled(), category->isWarningEnabled(),
             category->isCriticalEnabled() })
        text.append(on ? QLatin1Char('1') : QLatin1Char('0'));
    return text;
}

void DebugController::initCategory(QLoggingCategory* category)
{
    if (!category)
        return;
    const QString name = QString::fromLatin1(category->categoryName());
    if (name.isEmpty() || name == QLatin1String(".") || name == QLatin1String("..") || name.contains(QLatin1Char('/')))
        return; // a name that is not one path element gets no switch
    const ulvo::refptr<Property> property = registerProperty(name.toStdString(),
        StringTranslator::createInitialState(switchesOf(category).toStdString(), false), Observe | Listed);
    if (!property)
        return;
    m_categories[property] = category;
    stateChanged(property.get());
}

void DebugController::stateChanged(Property* property)
{
    const auto it = m_categories.find(ulvo::refptr<Property>(property));
    if (it == m_categories.end())
        return;
    const QString text = StringTranslator::stringFromState(property->state());
    if (text.size() != 4)
        return;
    QLoggingCategory* category = it->second;
    category->setEnabled(QtInfoMsg, text.at(0) == QLatin1Char('1'));
    category->setEnabled(QtDebugMsg, text.at(1) == QLatin1Char('1'));
    category->setEnabled(QtWarningMsg, text.at(2) == QLatin1Char('1'));
    category->setEnabled(QtCriticalMsg, text.at(3) == QLatin1Char('1'));
}
