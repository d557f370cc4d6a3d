// Properties changed by one thread while a QML engine of another thread
// watches them (run these under ThreadSanitizer after changing the bindings).
#include "bindingstestsupport.h"

#include "state/bindings/qthreadawareproperty.h"
#include "state/stateidleticker.h"
#include "state/translators/stringtranslator.h"

#include <QThread>

#include <atomic>
#include <mutex>
#include <thread>

namespace
{

using namespace bindingstest;

constexpr int kChanges = 10000;
const QString kLast = QString::number(kChanges - 1);

// What a document reports; written by the document's thread, read by the test.
class Sink : public QObject
{
    Q_OBJECT
public:
    QString last() const
    {
        std::lock_guard<std::mutex> guard(m_lock);
        return m_last;
    }
    int count() const { return m_count.load(); }

public slots:
    void record(const QString& value)
    {
        std::lock_guard<std::mutex> guard(m_lock);
        m_last = value;
        m_count.fetch_add(1);
    }

private:
    mutable std::mutex m_lock;
    QString m_last;
    std::atomic<int> m_count { 0 };
};

TEST(ThreadedQml, AWorkersChangesReachTheMainEngineOnTheIdleThread)
{
    auto map = makeDeferringMap();
    ulvo::refptr<Property> property = map->registerProperty("/Engine/Deck1/Position", text("start"), true);
    property->setNotifyInIdle(true);
    ulvo::refptr<QObjProperty> wrapper(new QObjProperty(property.get()));
    StateIdleTicker ticker(map.get());
    ticker.start();

    Sink sink;
    QmlDocument document;
    document.setObject("positionProperty", wrapper.get());
    document.setObject("sink", &sink);
    ASSERT_NE(document.load(R"(
Item {
    property string shown: positionProperty.translator.string
    onShownChanged: sink.record(shown)
})"),
        nullptr);

    std::atomic<bool> done { false };
    std::thread worker([&] {
        auto* translator = qobject_cast<StringTranslator*>(property->translator().get());
        for (int i = 0; i < kChanges; ++i)
            translator->setString(QString::number(i));
        done = true;
    });
    const bool reached = processUntil([&] { return done && document.read("shown").toString() == kLast; });
    worker.join();
    EXPECT_TRUE(reached) << document.read("shown").toString().toStdString();
    EXPECT_EQ(sink.last(), kLast);
    EXPECT_GE(sink.count(), 1);
}

// A QML engine on its own thread, as a controller mapping runs one.
class EngineThread : public QThread
{
public:
    explicit EngineThread(Property* property)
        : m_property(property)
    {
    }

    Sink sink; // lives in this thread once moved
    std::atomic<bool> ready { false };

protected:
    void run() override
    {
        {
            QQmlEngine engine;
            ulvo::refptr<QThreadAwareProperty> wrapper(new QThreadAwareProperty(m_property));
            engine.rootContext()->setContextProperty("positionProperty", wrapper.get());
            engine.rootContext()->setContextProperty("sink", &sink);
            QQmlComponent component(&engine);
            component.setData(R"(
import QtQml 2.15
QtObject {
    property string shown: positionProperty.translator ? positionProperty.translator.string : ""
    onShownChanged: sink.record(shown)
})",
                QUrl());
            std::unique_ptr<QObject> root(component.create());
            if (!root)
                qWarning() << component.errorString();
            ready = true;
            exec();
            // The changes the other thread made reach this engine as posted
            // calls; the binding may already show the last one while calls of
            // earlier ones still wait. They are delivered before the engine
            // goes, so that none is left in the queue of a thread that ended.
            QCoreApplication::sendPostedEvents();
        }
        // Objects released in this thread are deleted here, while its events still run.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }

private:
    Property* m_property;
};

TEST(ThreadedQml, AnEngineOnAnotherThreadFollowsThroughItsOwnTranslator)
{
    registerQmlModule();
    auto map = makeMap();
    ulvo::refptr<Property> property = map->registerProperty("/Engine/Deck1/Position", text("start"), true);
    EngineThread engine(property.get());
    engine.sink.moveToThread(&engine);
    engine.start();
    ASSERT_TRUE(testsupport::waitUntil([&] { return engine.ready.load(); }));

    auto* translator = qobject_cast<StringTranslator*>(property->translator().get());
    for (int i = 0; i < kChanges; ++i)
        translator->setString(QString::number(i));

    const bool reached = testsupport::waitUntil([&] { return engine.sink.last() == kLast; });
    engine.quit();
    engine.wait();
    EXPECT_TRUE(reached) << engine.sink.last().toStdString();
}

} // namespace

#include "threadedqml_test.moc"
