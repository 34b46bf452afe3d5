#pragma once
// Moved to core/FailureReason.h; this path stays for programs that include it here.
#include "core/FailureReason.h"
