#pragma once
// Qt's own file classes (QFile, QFileInfo, QDir, QDirIterator and the models
// over them) on network paths ("/net:/<peer uuid>/..." and "net://..."):
// while an adapter lives, Qt asks it for an engine for every such name.
// Files open through the file service's factory, existence, type, times and
// size come from the service's infos, listings from its directories. Reading,
// writing, seeking and listing work; renaming, removing, creating folders,
// links, permissions and resizing fail and send nothing. "/net:/<uuid>"
// itself always exists as a folder, asking nobody.
//
// Every wait for a peer blocks the calling thread; not for the exchange
// thread, where the answers arrive.

#include "network/nfs/ulvonfs.h"
#include "network/nfs/ulvonfsfilefactory.h"

#include <memory>

class ulvoNfsQtAdapter
{
public:
    // Installs the engines with Qt for the whole process.
    ulvoNfsQtAdapter(const ulvo::refptr<ulvoNfs>& fileService, std::shared_ptr<ulvoNfsFileFactory> fileFactory);
    // Removes them.
    ~ulvoNfsQtAdapter();
    ulvoNfsQtAdapter(const ulvoNfsQtAdapter&) = delete;
    ulvoNfsQtAdapter& operator=(const ulvoNfsQtAdapter&) = delete;

    // A name in the engine's form: "net://" turned into "/net:/", cleaned
    // (QDir::cleanPath), and the URL it stands for, each component
    // percent-encoded.
    struct Name {
        QString normalized;
        QStringList components;
        QUrl url;
    };
    static Name normalize(const QString& fileName);

private:
    class Handler;
    const std::unique_ptr<Handler> m_handler;
};
