#include "trackdata/trackdatalogging.h"

// The categories themselves are defined in core; this unit keeps the area's
// library non-empty before its first sub-area lands.
