// A preset load that fails midway: what runs while the stack unwinds must
// not throw, or the program ends, so it logs nothing (a log allocates).

#include "fxbankstestsupport.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <exception>
#include <mutex>
#include <utility>

namespace
{

using namespace fxbankstest;

// Collects what is logged while a throw unwinds the stack.
class UnwindingLog
{
public:
    UnwindingLog()
    {
        s_current = this;
        m_previous = qInstallMessageHandler(&UnwindingLog::handle);
    }
    ~UnwindingLog()
    {
        qInstallMessageHandler(m_previous);
        s_current = nullptr;
    }
    QStringList lines() const
    {
        std::lock_guard<std::mutex> guard(m_lock);
        return m_lines;
    }

private:
    static void handle(QtMsgType, const QMessageLogContext&, const QString& text)
    {
        if (s_current && std::uncaught_exceptions() > 0) {
            std::lock_guard<std::mutex> guard(s_current->m_lock);
            s_current->m_lines.append(text);
        }
    }
    static inline UnwindingLog* s_current = nullptr;
    QtMessageHandler m_previous = nullptr;
    mutable std::mutex m_lock;
    QStringList m_lines;
};

QJsonObject readJson(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return QJsonDocument::fromJson(file.readAll()).object();
}

TEST(FxPresetLoad, ALoadThatThrowsMidwayLogsNothingWhileItUnwindsAndLaterLoadsRun)
{
    FxRig rig;
    rig.setType(0, 0, "Flanger");
    rig.setText(FxRig::slotPath(0, 0) + "/SavePreset", "Kept.json");
    rig.setText(FxRig::bankPath(0) + "/SavePreset", "Set.json");
    // Repeated child names: the reader's warnings are summed up when it is
    // cleared, which logs (and allocates).
    const auto withRepeats = [](QJsonObject node) {
        QJsonArray order = node.value("childorder").toArray();
        for (int i = 0; i < 3; ++i)
            order.append(order.first());
        node["childorder"] = order;
        return node;
    };
    QJsonObject slotPreset = readJson(rig.presets() + "/Kept.json");
    QJsonObject data = slotPreset.value("data").toObject();
    data["Slot1"] = withRepeats(data.value("Slot1").toObject());
    slotPreset["data"] = data;
    QJsonObject bankPreset = readJson(rig.bankPresets() + "/Set.json");
    data = bankPreset.value("data").toObject();
    data["Bank1"] = withRepeats(data.value("Bank1").toObject());
    bankPreset["data"] = data;
    for (const auto& [path, json] : { std::pair { rig.presets() + "/Repeats.json", slotPreset },
             std::pair { rig.bankPresets() + "/Repeats.json", bankPreset } }) {
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(QJsonDocument(json).toJson());
    }

    FxBankSlotControl* slot = rig.slot(0, 1);
    FxBankControl* bank = rig.bank(1);
    const struct {
        const char* what;
        std::string childList;
        std::function<void()> load;
        std::function<bool()> loaded;
    } cases[] = {
        { "slot", FxRig::slotPath(0, 1) + "/children",
            [&] { slot->loadPresetDeferred(QStringLiteral("Repeats.json")); }, [&] { return slot->isDspLoaded(); } },
        { "bank", FxRig::bankPath(1) + "/children", [&] { bank->loadPreset(QStringLiteral("Repeats.json")); },
            [&] { return rig.slot(1, 0)->isDspLoaded(); } },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const ulvo::refptr<Property> list = rig.map->findProperty(c.childList);
        ASSERT_TRUE(list);
        const ulvo::refptr<FailingChildList> failing(new FailingChildList);
        list->addFilter(failing.get());
        {
            UnwindingLog log;
            EXPECT_THROW(c.load(), std::bad_alloc);
            EXPECT_EQ(log.lines(), QStringList()) << "nothing is logged while the throw unwinds";
        }
        list->removeFilter(failing.get());

        EXPECT_FALSE(rig.map->hasStateDeSerializer()) << "the failed load's reader is gone";
        EXPECT_FALSE(rig.map->suppressesNotifications());
        c.load();
        EXPECT_TRUE(c.loaded()) << "the next load runs";
        EXPECT_EQ(rig.map->stateDeSerializer(), nullptr);
    }
}

} // namespace
