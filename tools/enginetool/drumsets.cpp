#include "drumsets.h"

#include "engine/deck/deckcontrol.h"
#include "engine/paddecks/djpaddecksaveandrestore.h"
#include "engine/paddecks/zircontrol.h"
#include "engine/preferences/locationcontrol.h"

#include "libjobs/adding/paddecksutils.h"

#include <QCoreApplication>
#include <QTextStream>

#include <cstdio>

namespace
{

void complain(const QString& text)
{
    QTextStream(stderr) << text << '\n';
}

} // namespace

QJsonValue saveDrumSet(StateMap* map, DeckControl* deck, const QString& name)
{
    const ulvo::refptr<ZIRControl> drums = deck ? deck->zirControl() : ulvo::refptr<ZIRControl>();
    if (!drums) {
        complain(QStringLiteral("render: --save-drum-set: the deck has no drum deck (configuration \"ULVODJ\" only)"));
        return QJsonValue();
    }
    // An unnamed folder is no folder (not the working one).
    const auto folder = [map](const char* location) {
        const QString path = locationDirectory(map, QLatin1String(location)).path();
        return path == QLatin1String(".") ? QString() : path;
    };
    const QString sets = folder("DrumDecksPath");
    const QString audio = folder("ImportedAudioPath");
    if (sets.isEmpty()) {
        complain(QStringLiteral("render: --save-drum-set: no drum deck sets folder (\"DrumDecksPath\")"));
        return QJsonValue();
    }
    DJPadDeckSaveAndRestore saver(static_cast<int>(drums->index()), ZIRControl::kPads,
        QString::fromLatin1(PadDecksUtils::kJsonDrumDeckSet), QString::fromLatin1(PadDecksUtils::kDrumDeckSet),
        QCoreApplication::applicationVersion(), sets, audio, QStringLiteral("DrumDeck"), drums.get());
    const QString target = saver.saveTarget(name);
    if (!saver.saveState(name)) {
        complain(QStringLiteral("render: --save-drum-set: the set \"%1\" was not saved").arg(name));
        return QJsonValue();
    }
    return target;
}
