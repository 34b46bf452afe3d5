#pragma once
// Moved to core/Limits.h; this path stays for programs that include it here.
#include "core/Limits.h"
