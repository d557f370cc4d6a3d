#pragma once
// The record ring moved to the core (ulvo/lockfreeringbuffer.h), below the
// audio side that writes it; this name stays for the includers that still
// use it.

#include "ulvo/lockfreeringbuffer.h"
