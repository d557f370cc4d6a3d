// A deck pad's label in the real QML engine (offscreen), read as the skin
// reads it through the property's translator: empty while hot cue 1 is
// empty, "Cue 1" once pressing the pad has created it.

#include "../cues/cuesrig.h"

#include "state/bindings/qobjproperty.h"
#include "state/bindings/statemapqml.h"

#include <gtest/gtest.h>

#include <QQmlComponent>
#include <QQmlContext>
#include <QQmlEngine>
#include <QQuickItem>

#include <memory>

namespace
{

// Presses or releases pad 1 of deck 1, as the skin's pad does.
void pressPad(const cuestest::CuesRig& rig, bool on)
{
    rig.as<TwoStateTranslator>(rig.property("/Engine/Deck1/Pads/Pad1/Action"))->toggle(on);
}

TEST(PadLabelQml, PadOneShowsCueOneOnceHotCueOneExists)
{
    if (!deckcontroltest::haveSox())
        GTEST_SKIP() << "sox is not installed";
    QTemporaryDir dir;
    cuestest::CuesRig rig;
    ASSERT_TRUE(rig.load(cuestest::writeClickTrack(dir)));
    stateMapPatchQml();
    const ulvo::refptr<QObjProperty> label(new QObjProperty(rig.property("/Engine/Deck1/Pads/Pad1/Label").get()));
    QQmlEngine engine;
    engine.rootContext()->setContextProperty("padLabel", label.get());
    QQmlComponent component(&engine);
    component.setData("import QtQuick 2.15\n"
                      "Text { text: padLabel.translator ? padLabel.translator.string : \"\" }\n",
        QUrl());
    const std::unique_ptr<QObject> text(component.create());
    ASSERT_TRUE(text) << component.errorString().toStdString();
    EXPECT_EQ(text->property("text").toString(), "");

    pressPad(rig, true);
    pressPad(rig, false);
    EXPECT_TRUE(testsupport::pumpUntil([&] {
        rig.renderBlock();
        return rig.exists(1);
    }));
    EXPECT_EQ(label->path(), "/Engine/Deck1/Track/QuickCue1Name");
    EXPECT_EQ(text->property("text").toString(), "Cue 1");
}

} // namespace
