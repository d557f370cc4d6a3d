#include "usage.h"

#include <iostream>

namespace exporttool
{

int usage()
{
    std::cerr
        << "usage: exporttool [--verbose] [--create] --library DIR --device-roots DIR pack --drive DRIVE\n"
           "         (--files F... | --urls U... | --ids I...) [--pack-missing] [--free BYTES]\n"
           "         [--file-system TYPE] [--abort-after N] [--json]\n"
           "       exporttool [--verbose] --library DIR --device-roots DIR pack-list --drive DRIVE LIST\n"
           "         [--as crate|playlist] [--before|--into|--after DEST] [--json]\n"
           "       exporttool [--verbose] --library DIR --device-roots DIR drop --drive DRIVE --list A/B\n"
           "         [--create | --new] [--position N] [--crate] (--files F... | --ids I...) [--json]\n"
           "         (--new: the list is made with the drop's entries, numbered when its name is taken)\n"
           "       exporttool [--verbose] --library DIR --device-roots DIR drives [--json]\n"
           "         (the computer's own volume \"/\", named by the host's name, and the drives below\n"
           "         the device roots)\n"
           "       exporttool [--verbose] --library DIR --device-roots DIR zvx-convert --drive DRIVE [--analyse]\n"
           "         [--abort-after N] [--track-limit N] [--json]\n"
           "       exporttool [--verbose] --library DIR --device-roots DIR zvx-check --drive DRIVE [--json]\n";
    return 2;
}

} // namespace exporttool
