#pragma once
// What a batch insert reports for each record it could not store.

#include "librarian/errorcode.h"

#include <string>

namespace librarian
{

// A record of a batch that the library did not store, and why.
struct RefusedTrack {
    std::string path; // absolute, as the caller gave it
    EErrorCode error;
};

} // namespace librarian
