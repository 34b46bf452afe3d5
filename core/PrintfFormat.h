#pragma once
// The format checking of the library's printf-like calls. With mingw-w64 the
// C++ library's printf family is the C99 one (%zu, %lld), which GCC calls
// gnu_printf there; its plain "printf" would check against the system's.

#ifdef __MINGW32__
#define DUSK_PRINTF_FORMAT gnu_printf
#else
#define DUSK_PRINTF_FORMAT printf
#endif
