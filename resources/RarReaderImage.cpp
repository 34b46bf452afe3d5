// The RAR reader program's image (resources/reader/), placed in the library
// at build time so that the library can start it wherever it is linked: a
// build tree, an installed package, a program moved elsewhere.
#ifndef DUSK_RAR_READER_IMAGE
#error "DUSK_RAR_READER_IMAGE names the reader program to carry"
#endif

__asm__(
    ".section .rodata.dusk_rar_reader,\"a\"\n"
    ".balign 64\n"
    ".globl duskRarReaderImage\n"
    ".hidden duskRarReaderImage\n"
    "duskRarReaderImage:\n"
    ".incbin \"" DUSK_RAR_READER_IMAGE
    "\"\n"
    ".globl duskRarReaderImageEnd\n"
    ".hidden duskRarReaderImageEnd\n"
    "duskRarReaderImageEnd:\n"
    ".byte 0\n"
    ".previous\n");
