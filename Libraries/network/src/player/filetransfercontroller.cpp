#include "network/player/filetransfercontroller.h"

FileTransferController::FileTransferController(const ulvo::refptr<ulvoNfs>& fileService,
    const std::shared_ptr<ulvoNfsFileFactory>& fileFactory, StateNode* parent, StateMap* map)
    : StateNode(parent, "FileTransfer", map, parent != nullptr)
    , m_qtAdapter(std::make_unique<ulvoNfsQtAdapter>(fileService, fileFactory))
{
}

FileTransferController::~FileTransferController() = default;
