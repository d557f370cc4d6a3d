#pragma once
// The program's file factory while file transfer is on: "net://" and
// "/net:/" paths open as adapters of the service's remote files (one remote
// file per URL, shared by its adapters and their lock levels), every other
// path as the base factory's file wrapped so that its written pages reach
// the service. Until setNfs it is the plain base factory.

#include "network/nfs/ulvonfs.h"

#include "ulvo/filefactory.h"

#include <mutex>

class ulvoNfsFileFactory : public ulvoFileFactory
{
public:
    // How long the existence check waits for the peer's answer, in ms.
    static constexpr unsigned kInfoWaitMs = 1000;

    explicit ulvoNfsFileFactory(bool withCache);
    ~ulvoNfsFileFactory() override;

    void setNfs(const ulvo::refptr<ulvoNfs>& fileService);
    ulvo::refptr<ulvoNfs> nfs() const;

    // Null for a network path no peer's remote file stands for.
    ulvo::refptr<ulvoFile> createFile(const std::string& path, bool cache) override;
    bool checkAccess(const std::string& path, ulvoFile::Access access) override;
    bool opensNetworkPaths() const override { return static_cast<bool>(nfs()); }

    // The URL of a network path, as createFile reads it ("/net:/" turned
    // into "net://", "#", "?", "%" and spaces kept as part of the path);
    // empty for any other path.
    static QUrl networkUrl(const std::string& path);

private:
    mutable std::mutex m_serviceMutex; // guards m_fileService
    ulvo::refptr<ulvoNfs> m_fileService;
};
