#include "teststate.h"

#include "state/translators/actiontranslators.h"
#include "state/translators/integertranslator.h"
#include "state/translators/normalizedfloattranslator.h"
#include "state/translators/stringlisttranslator.h"
#include "state/translators/twostatetranslator.h"

#include <QQmlEngine>
#include <QtDebug>

TestState::TestState(StateMap* map, QObject* parent)
    : QObject(parent)
    , m_map(map)
{
}

TestState::~TestState() = default;

QObjProperty* TestState::wrap(const QString& path, const State& initial)
{
    if (!path.startsWith(QLatin1Char('/'))) {
        qWarning() << "TestState: a path starts with '/':" << path;
        return nullptr;
    }
    const ulvo::refptr<Property> property = m_map->registerProperty(path.toStdString(), initial, true);
    if (!property)
        return nullptr;
    ulvo::refptr<QObjProperty> wrapper(new QObjProperty(property.get()));
    QQmlEngine::setObjectOwnership(wrapper.get(), QQmlEngine::CppOwnership);
    m_wrappers.push_back(wrapper);
    return wrapper.get();
}

QObjProperty* TestState::twoState(const QString& path, bool on)
{
    return wrap(path, TwoStateTranslator::createInitialState(on, false, "Off", "On", false));
}

QObjProperty* TestState::trigger(const QString& path)
{
    return wrap(path, ActionTriggerTranslator::createInitialState());
}

QObjProperty* TestState::hold(const QString& path)
{
    return wrap(path, ActionHoldTranslator::createInitialState(false, false, "Off", "On", false));
}

QObjProperty* TestState::integer(const QString& path, int value, int minimum, int maximum)
{
    return wrap(path, IntegerTranslator::createInitialState(value, minimum, maximum));
}

QObjProperty* TestState::normalized(const QString& path, double value)
{
    return wrap(
        path, NormalizedFloatTranslator::createInitialState(static_cast<float>(value), 0.5f, 0.0f, 1.0f, 0.0f, "", 0));
}

QObjProperty* TestState::stringList(const QString& path, const QStringList& entries, int index)
{
    return wrap(path, StringListTranslator::createInitialState(index, 0, entries, 0, false));
}
