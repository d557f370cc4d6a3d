#pragma once
// The record ring moved to the core (ulvo/lockfreeringbuffer.h), below the
// audio side that writes it; this name stays for the test deck's includes
// until the test deck goes.

#include "ulvo/lockfreeringbuffer.h"
