#include "network/discovery/hostmodel.h"

#include "network/discovery/discoverer.h"
#include "network/discovery/hostcontroller.h"

#include "networktestsupport.h"

#include <gtest/gtest.h>

#include <QAbstractItemModelTester>
#include <QSignalSpy>

namespace
{

using namespace ulvoDiscoverer;
using networktest::waitWithEvents;

// A discoverer whose hosts come from a controller the test feeds with
// greetings directly, on the test's thread, with the notifications queued as
// the real discoverer queues them.
class ControllerDiscoverer : public AbstractDiscoverer
{
public:
    ControllerDiscoverer()
    {
        registerMetaTypes();
        connect(&controller, &HostController::hostAdded, this, &AbstractDiscoverer::hostAdded, Qt::QueuedConnection);
        connect(
            &controller, &HostController::hostRemoved, this, &AbstractDiscoverer::hostRemoved, Qt::QueuedConnection);
    }
    QList<ulvo::weakptr<Host>> getHosts() const override { return controller.getHosts(); }
    void start(quint16) override { }
    void stop() override { }
    QUuid getUuid() const override { return kOwn; }

    QUuid greet(const QString& name, const QHostAddress& address = QHostAddress("10.0.0.5"))
    {
        const QUuid uuid = QUuid::createUuid();
        controller.addHost(uuid, address, name, 1, "KS05", "1.0");
        return uuid;
    }

    ulvo::refptr<Host> host(const QUuid& uuid) const
    {
        for (const ulvo::weakptr<Host>& entry : getHosts()) {
            if (const ulvo::refptr<Host> found = entry.lock(); found && found->getUuid() == uuid)
                return found;
        }
        return {};
    }

    static inline const QUuid kOwn { "{00000000-0000-4000-8000-000000000001}" };
    HostController controller { kOwn };
};

class HostModelTest : public ::testing::Test
{
protected:
    QStringList names() const
    {
        QStringList listed;
        for (int row = 0; row < model->rowCount(); ++row)
            listed.append(model->index(row, 0).data(HostModel::kNameRole).toString());
        return listed;
    }
    void settle() { networktest::runEventsFor(std::chrono::milliseconds(20)); }

    ulvo::refptr<ControllerDiscoverer> discoverer { new ControllerDiscoverer() };
    HostModel* model = nullptr;
    std::unique_ptr<QAbstractItemModelTester> tester;

    void makeModel()
    {
        model = new HostModel(discoverer.get());
        tester
            = std::make_unique<QAbstractItemModelTester>(model, QAbstractItemModelTester::FailureReportingMode::Fatal);
    }
};

TEST_F(HostModelTest, HostsAreSortedByNameWithCapitalsFirst)
{
    discoverer->greet("beta");
    discoverer->greet("alpha");
    discoverer->greet("Gamma");
    makeModel();
    EXPECT_EQ(names(), (QStringList { "Gamma", "alpha", "beta" }));
    settle(); // the queued notifications of hosts already listed change nothing
    EXPECT_EQ(names(), (QStringList { "Gamma", "alpha", "beta" }));
}

TEST_F(HostModelTest, AnAddedHostIsInsertedAtItsPlace)
{
    discoverer->greet("alpha");
    discoverer->greet("gamma");
    makeModel();
    settle();
    QSignalSpy inserted(model, &QAbstractItemModel::rowsInserted);
    discoverer->greet("beta");
    ASSERT_TRUE(waitWithEvents([&] { return inserted.count() == 1; }));
    EXPECT_EQ(inserted.first().at(1).toInt(), 1);
    EXPECT_EQ(inserted.first().at(2).toInt(), 1);
    EXPECT_EQ(names(), (QStringList { "alpha", "beta", "gamma" }));

    // Several hosts announced in one go each get their own row.
    discoverer->greet("delta");
    discoverer->greet("aardvark");
    ASSERT_TRUE(waitWithEvents([&] { return inserted.count() == 3; }));
    EXPECT_EQ(names(), (QStringList { "aardvark", "alpha", "beta", "delta", "gamma" }));
}

TEST_F(HostModelTest, RolesOfAHostWithSeveralAddresses)
{
    const QUuid uuid = discoverer->greet("deck", QHostAddress("10.0.0.5"));
    discoverer->controller.addHost(uuid, QHostAddress("192.168.1.5"), "deck", 1, "KS05", "1.0");
    discoverer->greet("other", QHostAddress("10.0.0.9"));
    discoverer->controller.addHost(
        discoverer->greet("third", QHostAddress("10.1.0.1")), QHostAddress("10.1.0.2"), "third", 1, "KS05", "1.0");
    discoverer->controller.addHost(
        discoverer->greet("fourth", QHostAddress("10.2.0.1")), QHostAddress("10.2.0.2"), "fourth", 1, "KS05", "1.0");
    makeModel();
    EXPECT_EQ(model->columnCount(), 2);
    const QUuid three = discoverer->greet("zzz", QHostAddress("10.3.0.1"));
    discoverer->controller.addHost(three, QHostAddress("10.3.0.2"), "zzz", 1, "KS05", "1.0");
    discoverer->controller.addHost(three, QHostAddress("10.3.0.3"), "zzz", 1, "KS05", "1.0");
    settle();
    EXPECT_EQ(model->columnCount(), 3);

    const QModelIndex deck = model->index(0, 0);
    EXPECT_EQ(deck.data(HostModel::kNameRole).toString(), "deck");
    EXPECT_EQ(deck.data(HostModel::kAddressesStringRole).toString(), "10.0.0.5,192.168.1.5");
    EXPECT_EQ(deck.data(HostModel::kAddressesRole).value<QList<QHostAddress>>().size(), 2);
    EXPECT_EQ(deck.data(HostModel::kUuidRole).toString(), uuid.toString());
    EXPECT_EQ(deck.data(HostModel::kAppIdRole).toString(), "KS05");
    EXPECT_EQ(deck.data(HostModel::kAppVersionRole).toString(), "1.0");
    EXPECT_EQ(model->index(0, 1).data(HostModel::kAddressRole).value<QHostAddress>(), QHostAddress("192.168.1.5"));
    EXPECT_EQ(model->index(0, 1).data(HostModel::kAddressStringRole).toString(), "192.168.1.5");
    EXPECT_TRUE(model->index(0, 2).data(HostModel::kAddressRole).value<QHostAddress>().isNull());
    EXPECT_TRUE(model->index(0, 2).data(HostModel::kAddressStringRole).toString().isEmpty());
    EXPECT_FALSE(deck.data(Qt::DisplayRole).isValid());
    EXPECT_FALSE(model->parent(deck).isValid());

    const QHash<int, QByteArray> roles = model->roleNames();
    EXPECT_EQ(roles.value(257), "addresses");
    EXPECT_EQ(roles.value(258), "addressesString");
    EXPECT_EQ(roles.value(259), "address");
    EXPECT_EQ(roles.value(260), "addressString");
    EXPECT_EQ(roles.value(261), "name");
    EXPECT_EQ(roles.value(262), "uuid");
    EXPECT_EQ(roles.value(263), "appVersion");
    EXPECT_EQ(roles.value(264), "appId");
}

TEST_F(HostModelTest, ChangesOfAListedHostAreAnnouncedInItsRow)
{
    const QUuid uuid = discoverer->greet("beta");
    discoverer->greet("alpha");
    makeModel();
    settle();
    QSignalSpy changed(model, &QAbstractItemModel::dataChanged);

    discoverer->controller.addHost(uuid, QHostAddress("10.0.0.5"), "aaa", 1, "KS05", "1.0");
    ASSERT_TRUE(waitWithEvents([&] { return changed.count() == 1; }));
    EXPECT_EQ(changed.first().at(0).toModelIndex().row(), 1);
    EXPECT_EQ(changed.first().at(2).value<QVector<int>>(), QVector<int> { HostModel::kNameRole });
    EXPECT_EQ(names(), (QStringList { "alpha", "aaa" })); // the row stays

    discoverer->controller.addHost(uuid, QHostAddress("10.0.0.6"), "aaa", 1, "KS05", "1.0");
    ASSERT_TRUE(waitWithEvents([&] { return changed.count() == 2; }));
    EXPECT_EQ(changed.last().at(2).value<QVector<int>>(), QVector<int> { HostModel::kAddressesRole });
}

TEST_F(HostModelTest, RemovedHostsLeaveTheirRow)
{
    const QUuid beta = discoverer->greet("beta");
    discoverer->greet("alpha");
    makeModel();
    settle();
    QSignalSpy removed(model, &QAbstractItemModel::rowsRemoved);
    QSignalSpy changed(model, &QAbstractItemModel::dataChanged);
    const ulvo::refptr<Host> betaHost = discoverer->host(beta);
    discoverer->controller.removeHost(beta);
    ASSERT_TRUE(waitWithEvents([&] { return removed.count() == 1; }));
    EXPECT_EQ(removed.first().at(1).toInt(), 1);
    EXPECT_EQ(names(), (QStringList { "alpha" }));

    // A host no longer listed changes nothing in the model.
    betaHost->setName("renamed");
    settle();
    EXPECT_EQ(changed.count(), 0);

    // A host added and removed before the model heard of either stays out.
    discoverer->controller.removeHost(discoverer->greet("fleeting"));
    settle();
    EXPECT_EQ(names(), (QStringList { "alpha" }));
}

TEST(HostModel, WithoutDiscovererItHasNoRows)
{
    HostModel model;
    EXPECT_EQ(model.rowCount(), 0);
    EXPECT_EQ(model.columnCount(), 0);
    EXPECT_FALSE(model.index(0, 0).isValid());
    EXPECT_FALSE(model.data(QModelIndex(), HostModel::kNameRole).isValid());
}

} // namespace
