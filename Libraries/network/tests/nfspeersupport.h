#pragma once
// Whole instances of the file service in this process, for the tests that
// run several of them in a private network (networktestsupport.h): each an
// exchange offering "FileTransfer" with the service over it, and the ways
// to tell whether they have met.

#include "exchange/exchangetestsupport.h"

#include "network/nfs/ulvonfs.h"

#include <memory>

namespace nfstest
{

inline const QList<ulvoNetworkExchange::ServiceInfo> kFileTransfer { { "FileTransfer", true } };

struct Instance {
    explicit Instance(unsigned long long pageCacheSize = ulvoNfs::kDefaultPageCacheSize)
        : exchange(kFileTransfer)
        , nfs(ulvoNfs::create(exchange.network, factory, pageCacheSize))
    {
    }
    ~Instance()
    {
        nfs.reset();
        exchange.close();
    }
    QString root() const { return QStringLiteral("net://") + exchange.uuid().toString(QUuid::WithoutBraces); }

    // The service keeps only a weak reference to its factory.
    const std::shared_ptr<ulvoFileFactory> factory = std::make_shared<ulvoFileFactory>(false);
    exchangetest::ExchangePeer exchange;
    ulvo::refptr<ulvoNfs> nfs;
};

// Whether `nfs` knows the peer `uuid` and it is available.
inline bool knows(ulvoNfs& nfs, const QUuid& uuid)
{
    for (const ulvo::refptr<ulvoNfsHost>& peer : nfs.getHosts())
        if (peer->uuid() == uuid && !peer->isUnavailable())
            return true;
    return false;
}

// The ready "FileTransfer" service that `raw` (an exchange without a file
// service) has with the peer `uuid`, or null.
inline ulvo::refptr<ulvoNetworkExchange::Service> fileServiceOf(exchangetest::ExchangePeer& raw, const QUuid& uuid)
{
    const ulvo::refptr<ulvoNetworkExchange::Host> host = raw.host(uuid);
    const ulvo::refptr<ulvoNetworkExchange::Service> service
        = host ? host->getService(QStringLiteral("FileTransfer")).lock() : nullptr;
    return service && service->isReady() ? service : nullptr;
}

// Instances A and B and a bare exchange R (offering "FileTransfer" without
// a file service, so it says what a test makes it say) in a private network
// of the test's own; SetUp returns once A knows both.
class InstancesTest : public networktest::PrivateNetworkTest
{
protected:
    bool withExtraAddresses() const override { return false; }

    void SetUp() override
    {
        PrivateNetworkTest::SetUp();
        if (IsSkipped() || HasFatalFailure())
            return;
        a = std::make_unique<Instance>(pageCacheSize());
        b = std::make_unique<Instance>(pageCacheSize());
        raw = std::make_unique<exchangetest::ExchangePeer>(kFileTransfer);
        ASSERT_TRUE(networktest::waitWithEvents(
            [&] { return knows(*a->nfs, b->exchange.uuid()) && knows(*a->nfs, raw->uuid()) && rawService(); },
            std::chrono::seconds(20)));
    }
    void TearDown() override
    {
        raw.reset();
        b.reset();
        a.reset();
    }

    virtual unsigned long long pageCacheSize() const { return ulvoNfs::kDefaultPageCacheSize; }
    // R's end of A's file service.
    ulvo::refptr<ulvoNetworkExchange::Service> rawService() const { return fileServiceOf(*raw, a->exchange.uuid()); }
    QString rootOfRaw() const { return QStringLiteral("net://") + raw->uuid().toString(QUuid::WithoutBraces); }

    std::unique_ptr<Instance> a;
    std::unique_ptr<Instance> b;
    std::unique_ptr<exchangetest::ExchangePeer> raw;
};

} // namespace nfstest
