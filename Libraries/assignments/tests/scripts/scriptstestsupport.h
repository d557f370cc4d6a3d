#pragma once
// A state tree with test properties, and a QML engine on the calling thread
// set up as a device's MIDI thread sets up its own: the component library on
// the import path, "Vantor", "devicePath" and "_deviceSoftId_".

#include "assignments/scriptobjects.h"

#include "state/property.h"
#include "state/statemap.h"
#include "state/translators/lockfreeringbuffertranslator.h"
#include "state/translators/normalizedfloattranslator.h"
#include "state/translators/twostatetranslator.h"

#include <QQmlComponent>
#include <QQmlContext>
#include <QQmlEngine>
#include <QQmlExpression>

#include <gtest/gtest.h>

#include <memory>

namespace scriptstest
{

inline ulvo::refptr<StateMap> makeMap()
{
    ulvo::refptr<StateMap> map(new StateMap(new TranslatorFactory, nullptr, true));
    map->captureIdleThreadId();
    return map;
}

inline ulvo::refptr<Property> fader(StateMap& map, const std::string& path, float value = 0.0f)
{
    return map.registerProperty(
        path, NormalizedFloatTranslator::createInitialState(value, 0.0f, 0.0f, 1.0f, 0.0f, "", 0), true);
}

inline NormalizedFloatTranslator* faderOf(const ulvo::refptr<Property>& property)
{
    return dynamic_cast<NormalizedFloatTranslator*>(property->translator().get());
}

struct LibraryRig {
    explicit LibraryRig(int softId = 2)
    {
        ulvoAssignments::Midi::registerMappingTypes();
        engine.addImportPath(QStringLiteral(":/ulvoAssignments/"));
        root = std::make_unique<ulvoAssignments::Midi::ScriptRoot>(
            map.get(), nullptr, QStringLiteral("/Client/Assignments/Pad"));
        QQmlEngine::setObjectOwnership(root.get(), QQmlEngine::CppOwnership);
        engine.rootContext()->setContextProperty(QStringLiteral("Vantor"), root.get());
        engine.rootContext()->setContextProperty(
            QStringLiteral("devicePath"), QStringLiteral("/Client/Assignments/Pad"));
        engine.rootContext()->setContextProperty(QStringLiteral("_deviceSoftId_"), softId);
    }
    ~LibraryRig()
    {
        object.reset();
        engine.rootContext()->setContextProperty(QStringLiteral("Vantor"), nullptr);
    }

    // Creates the document; fails the test with the engine's errors.
    QObject* load(const QByteArray& text)
    {
        QQmlComponent component(&engine);
        component.setData(text, QUrl(QStringLiteral("qrc:/scripts-test.qml")));
        object.reset(component.create());
        EXPECT_TRUE(object) << component.errorString().toStdString();
        return object.get();
    }
    // Runs script in the document's scope (its ids are visible).
    QVariant run(const QString& code)
    {
        QQmlExpression expression(qmlContext(object.get()), object.get(), code);
        const QVariant result = expression.evaluate();
        EXPECT_FALSE(expression.hasError())
            << expression.error().toString().toStdString() << " in " << code.toStdString();
        return result;
    }

    ulvo::refptr<StateMap> map = makeMap();
    QQmlEngine engine;
    std::unique_ptr<ulvoAssignments::Midi::ScriptRoot> root;
    std::unique_ptr<QObject> object;
};

} // namespace scriptstest
