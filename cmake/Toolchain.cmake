# The fastest linker and the compiler cache the machine has, unless the build was told otherwise.
option(TARVIK_FAST_LINKER "Link with mold or lld where the machine has one" ON)
if(TARVIK_FAST_LINKER AND NOT CMAKE_CXX_FLAGS MATCHES "-fuse-ld=")
  find_program(TARVIK_MOLD mold)
  find_program(TARVIK_LLD ld.lld)
  if(TARVIK_MOLD)
    add_link_options(-fuse-ld=mold)
    message(STATUS "Linking with ${TARVIK_MOLD}")
  elseif(TARVIK_LLD)
    add_link_options(-fuse-ld=lld)
    message(STATUS "Linking with ${TARVIK_LLD}")
  endif()
endif()

option(TARVIK_CCACHE "Compile through ccache where the machine has it" ON)
if(TARVIK_CCACHE AND NOT CMAKE_CXX_COMPILER_LAUNCHER)
  find_program(TARVIK_CCACHE_PROGRAM ccache)
  if(TARVIK_CCACHE_PROGRAM)
    # Precompiled headers are cached only with these sloppinesses; the base folder lets a second clone of
    # the repository hit what the first one compiled. Every hit hashes its precompiled header (over 100 MB)
    # and the Qt headers again unless the hashes are kept by inode: a warm build spends most of its time there.
    set(CMAKE_CXX_COMPILER_LAUNCHER ${CMAKE_COMMAND} -E env
      "CCACHE_SLOPPINESS=pch_defines,time_macros,include_file_mtime,include_file_ctime"
      "CCACHE_BASEDIR=${CMAKE_SOURCE_DIR}" "CCACHE_INODECACHE=true" ${TARVIK_CCACHE_PROGRAM})
    message(STATUS "Compiling through ${TARVIK_CCACHE_PROGRAM}")
  endif()
endif()
