#pragma once
// File transfer between networked players: the node "FileTransfer", and for
// its lifetime Qt's file classes open, inspect and list network paths
// through the file service and its factory.

#include "network/nfs/ulvonfs.h"
#include "network/nfs/ulvonfsfilefactory.h"
#include "network/nfs/ulvonfsqtadapter.h"

#include "state/statemap.h"
#include "state/statenode.h"

#include <memory>

class FileTransferController : public StateNode
{
public:
    FileTransferController(const ulvo::refptr<ulvoNfs>& fileService,
        const std::shared_ptr<ulvoNfsFileFactory>& fileFactory, StateNode* parent, StateMap* map);
    ~FileTransferController() override;

private:
    const std::unique_ptr<ulvoNfsQtAdapter> m_qtAdapter;
};
