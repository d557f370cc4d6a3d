// The debug listing of a peer's folder: A's controller is given B's share as
// a "net://" URL and walks it through the "/net:/" path of Qt's file
// classes, off the main thread.

#include "nfspeersupport.h"

#include "network/player/filetransfercontroller.h"

#include "state/statemap.h"
#include "state/translator.h"
#include "state/translators/urltranslator.h"

#include "testsupport/logcapture.h"

#include <QLoggingCategory>

#include <gtest/gtest.h>

namespace
{

class DebugListing : public nfstest::SharingInstancesTest
{
};

TEST_F(DebugListing, APeersShareIsListedThroughItsNetworkPath)
{
    shared.write(QStringLiteral("Stick/Music/a.mp3"), "a");
    shared.write(QStringLiteral("Stick/b.txt"), "b");
    ulvo::refptr<StateMap> map(new StateMap(new TranslatorFactory, nullptr, true));
    map->captureIdleThreadId();
    ulvo::refptr<FileTransferController> controller(new FileTransferController(a->nfs,
        std::dynamic_pointer_cast<ulvoNfsFileFactory>(a->factory), nullptr, map.get(), NetworkPreferences(map.get())));
    QLoggingCategory::setFilterRules(QStringLiteral("ulvo.vantor.controller.filetransfer.debug=true"));

    const QString share
        = QStringLiteral("net://") + b->exchange.uuid().toString(QUuid::WithoutBraces) + QStringLiteral("/Stick");
    const QString path = QStringLiteral("/net:/") + share.mid(6);
    QStringList lines;
    {
        const testsupport::LogCapture log;
        const ulvo::refptr<Property> debug = map->findProperty("/FileTransfer/DebugPrintFolder");
        ASSERT_TRUE(debug);
        map->sendStateReplace(debug.get(), UrlTranslator::createInitialState(QUrl(share), true));
        controller->waitForDebugWalks();
        for (const testsupport::LogCapture::Entry& entry : log.entries())
            if (entry.category == QLatin1String("ulvo.vantor.controller.filetransfer"))
                lines.append(entry.text);
    }
    QLoggingCategory::setFilterRules(QString());
    ASSERT_FALSE(lines.isEmpty());
    EXPECT_EQ(lines.takeFirst(), "PATH: " + path);
    lines.sort();
    EXPECT_EQ(lines.join('\n').toStdString(),
        QStringList({ "entry: " + path + "/Music", "entry: " + path + "/Music/a.mp3", "entry: " + path + "/b.txt" })
            .join('\n')
            .toStdString());
    controller = {};
}

} // namespace
