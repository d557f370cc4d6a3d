#pragma once
// Where the track list's column filters come from (the filter boxes beside
// it): the collection controller asks for them whenever it builds a
// collection job. Main thread.

#include "librarian/facade/filtervalues.h"

class CollectionFilterSource
{
public:
    virtual ~CollectionFilterSource() = default;
    virtual librarian::FilterValues filters() const = 0;
};
