#pragma once
// The flat interface's driver registration and thread registration.

#include "legacy/engine/iodrv.h"

namespace qbe
{

// Initialises the engine and registers the drivers. Registrations are
// counted: the first installs the entries, later ones only count.
[[nodiscard]] int qbe_ini_drv(const _qbe_drv_info* entries, int count);
// Ends one registration; the last frees the registry and ends the engine.
void qbe_tem_drv();
// Registers and unregisters the calling thread (its own error record).
[[nodiscard]] int qbe_bgn_sct();
void qbe_end_sct();
// Number of live registrations.
int qbe_drv_registrations();

} // namespace qbe
