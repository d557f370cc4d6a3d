#pragma once
// Whole instances of the file service in this process, for the tests that
// run several of them in a private network (networktestsupport.h): each an
// exchange offering "FileTransfer" with the service over it, and the ways
// to tell whether they have met.

#include "exchange/exchangetestsupport.h"

#include "network/nfs/ulvonfs.h"
#include "network/nfs/ulvonfsfilefactory.h"

#include "testsupport/tempfolder.h"

#include <memory>

namespace nfstest
{

inline const QList<ulvoNetworkExchange::ServiceInfo> kFileTransfer { { "FileTransfer", true } };

struct Instance {
    // `programFactory`: as the program sets it up, with the file service's
    // factory (peers' files through adapters, local files reporting their
    // written pages), else a plain factory.
    explicit Instance(unsigned long long pageCacheSize = ulvoNfs::kDefaultPageCacheSize, bool programFactory = false)
        : factory(
            programFactory ? std::make_shared<ulvoNfsFileFactory>(false) : std::make_shared<ulvoFileFactory>(false))
        , exchange(kFileTransfer)
        , nfs(ulvoNfs::create(exchange.network, factory, pageCacheSize))
    {
        if (auto* own = dynamic_cast<ulvoNfsFileFactory*>(factory.get()))
            own->setNfs(nfs);
    }
    ~Instance()
    {
        if (auto* own = dynamic_cast<ulvoNfsFileFactory*>(factory.get()))
            own->setNfs(nullptr);
        nfs.reset();
        exchange.close();
    }
    ulvoNfsFileFactory* nfsFactory() const { return dynamic_cast<ulvoNfsFileFactory*>(factory.get()); }
    QString root() const { return QStringLiteral("net://") + exchange.uuid().toString(QUuid::WithoutBraces); }

    // The service keeps only a weak reference to its factory.
    const std::shared_ptr<ulvoFileFactory> factory;
    exchangetest::ExchangePeer exchange;
    ulvo::refptr<ulvoNfs> nfs;
};

// `size` bytes of noise, the same for the same seed.
inline QByteArray noise(int size, unsigned seed)
{
    QByteArray bytes(size, Qt::Uninitialized);
    for (int i = 0; i < size; ++i) {
        seed = seed * 1103515245u + 12345u;
        bytes[i] = char(seed >> 16);
    }
    return bytes;
}

// Whether `nfs` knows the peer `uuid` and it is available.
inline bool knows(ulvoNfs& nfs, const QUuid& uuid)
{
    for (const ulvo::refptr<ulvoNfsHost>& peer : nfs.getHosts())
        if (peer->uuid() == uuid && !peer->isUnavailable())
            return true;
    return false;
}

// Connects `slot` to `signal` of `nfs` directly, made on the service's
// thread, where the signal is emitted: the slot and its captures reach that
// thread through a hand-off the thread sanitizer sees, not through Qt's
// connection lists, which it does not.
template <class Signal, class Slot> void connectOnServiceThread(ulvoNfs& nfs, Signal signal, Slot slot)
{
    exchangetest::onThreadOf(
        &nfs, [&] { QObject::connect(&nfs, signal, &nfs, std::move(slot), Qt::DirectConnection); });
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
        a = std::make_unique<Instance>(pageCacheSize(), programFactories());
        b = std::make_unique<Instance>(pageCacheSize(), programFactories());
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

    // B shares the local folder under `name` (once it is mounted).
    void shareOnB(const QString& folder, const QString& name)
    {
        b->nfs->mountDirectory(QUrl::fromLocalFile(folder), name, ulvoNfsRootDirectory::kNoFileSizeLimit);
        ASSERT_TRUE(
            networktest::waitWithEvents([&] { return b->nfs->isDirectoryMounted(QUrl::fromLocalFile(folder)); }));
    }

    virtual unsigned long long pageCacheSize() const { return ulvoNfs::kDefaultPageCacheSize; }
    virtual bool programFactories() const { return false; }
    // R's end of A's file service.
    ulvo::refptr<ulvoNetworkExchange::Service> rawService() const { return fileServiceOf(*raw, a->exchange.uuid()); }
    QString rootOfRaw() const { return QStringLiteral("net://") + raw->uuid().toString(QUuid::WithoutBraces); }

    std::unique_ptr<Instance> a;
    std::unique_ptr<Instance> b;
    std::unique_ptr<exchangetest::ExchangePeer> raw;
};

// The instances as the program sets them up (programFactories), B sharing
// the folder "Stick" of `shared`.
class SharingInstancesTest : public InstancesTest
{
protected:
    bool programFactories() const override { return true; }

    void SetUp() override
    {
        InstancesTest::SetUp();
        if (IsSkipped() || HasFatalFailure())
            return;
        QDir(shared.path()).mkpath(QStringLiteral("Stick"));
        shareOnB(shared.file(QStringLiteral("Stick")), QStringLiteral("Stick"));
    }

    testsupport::TempFolder shared;
};

} // namespace nfstest
