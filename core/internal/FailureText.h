#pragma once
// The pieces the library's own loaders and sources build their failure
// reasons from (core/FailureReason.h holds what callers see).

#include <cstdarg>
#include <cstdint>
#include <string>

#include "core/FailureReason.h"
#include "core/PrintfFormat.h"

namespace dusk {

// setFailure and setFailureReason with the arguments already gathered.
void setFailureV(FailureKind kind, const char* format, va_list args) __attribute__((format(DUSK_PRINTF_FORMAT, 2, 0)));
void setFailureReasonV(const char* format, va_list args) __attribute__((format(DUSK_PRINTF_FORMAT, 1, 0)));

// "WIDTHxHEIGHT is over the 16384 texel limit" or "WIDTHxHEIGHT of N bytes a
// texel is over the 1 GiB limit", or "WIDTHxHEIGHT is empty": the words for an
// image outside the budget (core/Limits.h).
std::string describeImageOverLimits(long long width, long long height, long long bytesPerTexel);
// The kind of those words: Damaged for an empty image (a side below 1, which
// no file of a picture declares), OverLimit for one over the budget.
FailureKind imageOverLimitsKind(long long width, long long height);

// "3 GiB" for a whole number of GiB, "N bytes" otherwise.
std::string describeSize(uint64_t bytes);

}  // namespace dusk
