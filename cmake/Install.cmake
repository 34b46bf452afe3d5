# Install rules, the CMake package, the pkg-config file and the Debian package.
include(CMakePackageConfigHelpers)

install(TARGETS dusk EXPORT duskTargets
  ARCHIVE DESTINATION ${CMAKE_INSTALL_LIBDIR}
  LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR})

# Public headers keep their unit folders under one prefix: <dusk/texture/Texture.h>.
# A unit's internal/ folder holds what only the library's own sources include;
# it is not installed.
foreach(unit IN LISTS DUSK_UNITS)
  install(DIRECTORY ${PROJECT_SOURCE_DIR}/${unit}/
    DESTINATION ${CMAKE_INSTALL_INCLUDEDIR}/dusk/${unit}
    FILES_MATCHING PATTERN "*.h"
    PATTERN "tests" EXCLUDE
    PATTERN "internal" EXCLUDE)
endforeach()

install(EXPORT duskTargets NAMESPACE dusk::
  DESTINATION ${CMAKE_INSTALL_LIBDIR}/cmake/dusk FILE duskTargets.cmake)
configure_package_config_file(${PROJECT_SOURCE_DIR}/cmake/duskConfig.cmake.in
  ${PROJECT_BINARY_DIR}/duskConfig.cmake
  INSTALL_DESTINATION ${CMAKE_INSTALL_LIBDIR}/cmake/dusk)
write_basic_package_version_file(${PROJECT_BINARY_DIR}/duskConfigVersion.cmake
  VERSION ${PROJECT_VERSION} COMPATIBILITY SameMajorVersion)
install(FILES ${PROJECT_BINARY_DIR}/duskConfig.cmake ${PROJECT_BINARY_DIR}/duskConfigVersion.cmake
  DESTINATION ${CMAKE_INSTALL_LIBDIR}/cmake/dusk)

# The .pc file finds its prefix from where it lies, so any install prefix works.
file(RELATIVE_PATH DUSK_PC_TO_PREFIX /${CMAKE_INSTALL_LIBDIR}/pkgconfig /)
string(REGEX REPLACE "/$" "" DUSK_PC_TO_PREFIX "${DUSK_PC_TO_PREFIX}")
if(DUSK_WINDOW_SYSTEM STREQUAL "EGL")
  set(DUSK_PC_REQUIRES "opengl egl glu zlib libjpeg libpng libzstd")
elseif(DUSK_WINDOW_SYSTEM STREQUAL "WGL")
  # opengl32, glu32 and the rest of Windows have no .pc files.
  set(DUSK_PC_REQUIRES "glut zlib libjpeg libpng libzstd")
  set(DUSK_PC_LIBS_PRIVATE "-lglu32 -lopengl32 -lgdi32 -lwinmm")
else()
  set(DUSK_PC_REQUIRES "gl glu glut x11 zlib libjpeg libpng libzstd")
endif()
configure_file(${PROJECT_SOURCE_DIR}/cmake/dusk.pc.in ${PROJECT_BINARY_DIR}/dusk.pc @ONLY)
install(FILES ${PROJECT_BINARY_DIR}/dusk.pc DESTINATION ${CMAKE_INSTALL_LIBDIR}/pkgconfig)

# The demo with its run folder, and the command-line tool. The demo finds its
# files by names relative to the run folder, so the program itself lives in
# libexec and the `duskline` on the PATH is a launcher that enters the run
# folder and starts it there, from wherever it is called.
#
# On Windows the program lives in its run folder instead, where a double
# click in Explorer starts it in the right folder, and bin\duskline.cmd enters
# that folder from a command prompt anywhere.
if(TARGET duskline AND WIN32)
  install(TARGETS duskline RUNTIME DESTINATION ${CMAKE_INSTALL_DATADIR}/duskline/demos/duskline)
  file(RELATIVE_PATH DUSK_BIN_TO_RUN /${CMAKE_INSTALL_BINDIR} /${CMAKE_INSTALL_DATADIR}/duskline/demos/duskline)
  string(REPLACE "/" "\\" DUSK_BIN_TO_RUN "${DUSK_BIN_TO_RUN}")
  configure_file(${PROJECT_SOURCE_DIR}/cmake/duskline-launcher.cmd.in ${PROJECT_BINARY_DIR}/launcher/duskline.cmd @ONLY
                 NEWLINE_STYLE CRLF)
  install(PROGRAMS ${PROJECT_BINARY_DIR}/launcher/duskline.cmd DESTINATION ${CMAKE_INSTALL_BINDIR})
elseif(TARGET duskline)
  install(TARGETS duskline RUNTIME DESTINATION ${CMAKE_INSTALL_LIBEXECDIR}/duskline)
  file(RELATIVE_PATH DUSK_BIN_TO_RUN /${CMAKE_INSTALL_BINDIR} /${CMAKE_INSTALL_DATADIR}/duskline/demos/duskline)
  file(RELATIVE_PATH DUSK_BIN_TO_PROGRAM /${CMAKE_INSTALL_BINDIR} /${CMAKE_INSTALL_LIBEXECDIR}/duskline/duskline)
  configure_file(${PROJECT_SOURCE_DIR}/cmake/duskline-launcher.sh.in ${PROJECT_BINARY_DIR}/launcher/duskline @ONLY)
  install(PROGRAMS ${PROJECT_BINARY_DIR}/launcher/duskline DESTINATION ${CMAKE_INSTALL_BINDIR})
endif()
if(TARGET dusktool)
  install(TARGETS dusktool RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
endif()
install(DIRECTORY ${PROJECT_BINARY_DIR}/run/ DESTINATION ${CMAKE_INSTALL_DATADIR}/duskline OPTIONAL)

set(CPACK_PACKAGE_NAME duskline)
set(CPACK_PACKAGE_VENDOR "duskline developers")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "OpenGL support library (textures, GLSL, archives) and its demo")
set(CPACK_PACKAGE_CONTACT "duskline developers <duskline@localhost>")
if(WIN32)
  # A ZIP to unpack anywhere: lib, include, the CMake package, bin\dusktool.exe
  # and the demo in share\duskline.
  set(CPACK_GENERATOR ZIP)
  set(CPACK_PACKAGE_FILE_NAME duskline-${PROJECT_VERSION}-win64)
else()
  set(CPACK_GENERATOR DEB)
endif()
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION libdevel)
set(CPACK_DEBIAN_PACKAGE_DEPENDS
  "libgl1, libglu1-mesa, libglut3.12, libx11-6, zlib1g, libjpeg62-turbo, libpng16-16, libzstd1, libarchive13, libseccomp2, libgl-dev, libglu1-mesa-dev, freeglut3-dev, zlib1g-dev, libjpeg62-turbo-dev, libpng-dev, libzstd-dev")
include(CPack)
