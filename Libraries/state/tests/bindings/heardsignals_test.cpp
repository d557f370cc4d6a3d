// A translator announces its properties only to whoever listens: QML
// bindings and handlers, and plain connections, hear every change; a
// translator nobody listens to changes all the same.
#include "bindingstestsupport.h"

#include "state/translators/normalizedfloattranslator.h"
#include "state/translators/twostatetranslator.h"

#include "state/translatorof.h"

#include <QObject>

namespace
{

using namespace bindingstest;

// A knob from 0 to 10 at `position` (0..1).
State knob(float position)
{
    return NormalizedFloatTranslator::createInitialState(position, 0.0f, 0.0f, 10.0f, 0.0f, "%.1f", 0);
}

TEST(HeardSignals, QmlBindingsAndHandlersFollowEveryChange)
{
    auto map = makeMap();
    const ulvo::refptr<Property> property = map->registerProperty("/Engine/Knob", knob(0.2f), true);
    const ulvo::refptr<NormalizedFloatTranslator> translator = translatorOf<NormalizedFloatTranslator>(property);
    ASSERT_TRUE(translator);
    QmlDocument document;
    document.setObject("knob", translator.get());
    QObject* root = document.load(R"(
QtObject {
    property real shown: knob.unnormalized
    property real lowest: knob.minimum
    property int maximumChanges: 0
    property var handler: Connections {
        target: knob
        function onMaximumChanged() { maximumChanges += 1 }
    }
}
)");
    ASSERT_TRUE(root);
    EXPECT_FLOAT_EQ(document.read("shown").toFloat(), 2.0f);
    translator->setUnnormalized(7.5f);
    EXPECT_FLOAT_EQ(document.read("shown").toFloat(), 7.5f);
    translator->setMinimum(1.0f);
    EXPECT_FLOAT_EQ(document.read("lowest").toFloat(), 1.0f);
    const int before = document.read("maximumChanges").toInt();
    translator->setMaximum(20.0f);
    EXPECT_GT(document.read("maximumChanges").toInt(), before);
}

TEST(HeardSignals, PlainConnectionsHearTheirSignalAndAnUnheardTranslatorStillChanges)
{
    auto map = makeMap();
    const ulvo::refptr<Property> heard = map->registerProperty(
        "/Engine/Heard", TwoStateTranslator::createInitialState(false, false, "Off", "On", false), true);
    const ulvo::refptr<Property> unheard = map->registerProperty(
        "/Engine/Unheard", TwoStateTranslator::createInitialState(false, false, "Off", "On", false), true);
    const ulvo::refptr<TwoStateTranslator> button = translatorOf<TwoStateTranslator>(heard);
    const ulvo::refptr<TwoStateTranslator> quiet = translatorOf<TwoStateTranslator>(unheard);
    ASSERT_TRUE(button && quiet);
    int toggles = 0;
    int values = 0;
    const QMetaObject::Connection toggled
        = QObject::connect(button.get(), &TwoStateTranslator::toggled, [&] { ++toggles; });
    const QMetaObject::Connection valued
        = QObject::connect(button.get(), &TwoStateTranslator::valueChanged, [&] { ++values; });
    button->toggle(true);
    EXPECT_EQ(toggles, 1);
    EXPECT_EQ(values, 1);
    QObject::disconnect(toggled);
    button->toggle(false);
    EXPECT_EQ(toggles, 1) << "disconnected";
    EXPECT_EQ(values, 2);
    QObject::disconnect(valued);
    quiet->toggle(true);
    EXPECT_TRUE(quiet->state());
    EXPECT_TRUE(TwoStateTranslator::getStateFromState(unheard->state()));
}

} // namespace
