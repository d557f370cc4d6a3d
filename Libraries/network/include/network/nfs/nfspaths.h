#pragma once
// How the library stores the paths of files that live on a peer:
// ulvoNfs::kDirectoryPrefix, "/net:/", begins every stored path of a file on
// a peer (the network file service's own constant).

#include "network/nfs/ulvonfs.h"
