# xxHash is used header-only (XXH_INLINE_ALL), from Debian's libxxhash-dev.
# Debian packages it for the host alone, so a cross build takes a copy of the
# host's one header into a folder of its own: the host's include folder never
# reaches the cross compiler.
add_library(xxhash INTERFACE)
if(CMAKE_CROSSCOMPILING)
  find_file(XXHASH_HOST_HEADER xxhash.h PATHS /usr/include NO_DEFAULT_PATH NO_CMAKE_FIND_ROOT_PATH)
  if(NOT XXHASH_HOST_HEADER)
    message(FATAL_ERROR "xxhash.h not found in /usr/include: install libxxhash-dev")
  endif()
  set(xxhash_folder ${CMAKE_BINARY_DIR}/host-headers/xxhash)
  configure_file(${XXHASH_HOST_HEADER} ${xxhash_folder}/xxhash.h COPYONLY)
  target_include_directories(xxhash SYSTEM INTERFACE ${xxhash_folder})
endif()
