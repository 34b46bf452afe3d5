// The RAR reader program's image (resources/reader/), placed in the library
// at build time so that the library can start it wherever it is linked: a
// build tree, an installed package, a program moved elsewhere.
#ifndef DUSK_RAR_READER_IMAGE
#error "DUSK_RAR_READER_IMAGE names the reader program to carry"
#endif

#ifdef _WIN32
// PE/COFF: a read-only data section, no symbol visibility to set, and no
// section stack to return through.
#define DUSK_IMAGE_SECTION ".section .rdata$dusk_rar_reader,\"dr\"\n"
#define DUSK_IMAGE_HIDDEN(name)
#define DUSK_IMAGE_SECTION_END ".text\n"
#else
#define DUSK_IMAGE_SECTION ".section .rodata.dusk_rar_reader,\"a\"\n"
#define DUSK_IMAGE_HIDDEN(name) ".hidden " name "\n"
#define DUSK_IMAGE_SECTION_END ".previous\n"
#endif

__asm__(DUSK_IMAGE_SECTION
        ".balign 64\n"
        ".globl duskRarReaderImage\n" DUSK_IMAGE_HIDDEN("duskRarReaderImage") "duskRarReaderImage:\n"
        ".incbin \"" DUSK_RAR_READER_IMAGE
        "\"\n"
        ".globl duskRarReaderImageEnd\n" DUSK_IMAGE_HIDDEN("duskRarReaderImageEnd") "duskRarReaderImageEnd:\n"
        ".byte 0\n" DUSK_IMAGE_SECTION_END);
