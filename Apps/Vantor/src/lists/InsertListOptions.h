#pragma once
// The list insert option is the list access's own (registered for QML here).

#include "jobs/libraryaccess/insertlistoptions.h"
