# The Debian package's build of brannox-cli with the distribution's
# hardening (dpkg-buildflags, hardening=+all: fortified functions, the stack
# protector, a read-only GOT, symbols bound at start): the program parses
# files and bytes from a USB device. Loaded by scripts/package.sh with
# cmake -C; FORCE, because the tree may have been made without it.
foreach(flags CPPFLAGS CFLAGS CXXFLAGS LDFLAGS)
  execute_process(COMMAND ${CMAKE_COMMAND} -E env DEB_BUILD_MAINT_OPTIONS=hardening=+all
                          dpkg-buildflags --get ${flags}
                  OUTPUT_VARIABLE ${flags} OUTPUT_STRIP_TRAILING_WHITESPACE COMMAND_ERROR_IS_FATAL ANY)
endforeach()
set(CMAKE_C_FLAGS "${CPPFLAGS} ${CFLAGS}" CACHE STRING "" FORCE)
set(CMAKE_CXX_FLAGS "${CPPFLAGS} ${CXXFLAGS}" CACHE STRING "" FORCE)
set(CMAKE_EXE_LINKER_FLAGS "${LDFLAGS}" CACHE STRING "" FORCE)
# The optimisation is dpkg-buildflags' own; Release adds only NDEBUG.
set(CMAKE_C_FLAGS_RELEASE "-DNDEBUG" CACHE STRING "" FORCE)
set(CMAKE_CXX_FLAGS_RELEASE "-DNDEBUG" CACHE STRING "" FORCE)
