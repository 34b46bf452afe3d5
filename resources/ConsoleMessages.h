#pragma once
// Moved to core/ConsoleMessages.h; this path stays for programs that include it here.
#include "core/ConsoleMessages.h"
