# Unity builds (ZEK_UNITY=ON): each target compiles its .cpp files in batches, one compiler run
# per batch, so the heavy headers (nlohmann json, fmt, gtest, windows.h, the sanitizers'
# instrumentation of them) are parsed and compiled once per batch instead of once per file.
# CI turns it on for every tree it builds from scratch; developers' trees keep one object per
# file (the default), which rebuilds less after a one-file change.
#
# The batch size trades parsing saved against parallelism: a target's batches are its largest
# compile steps, and on two cores the last big batches of the build run with nothing beside
# them. Eight files per batch kept both cores busy to the end in the sanitizer and cross trees
# (see docs/performance.md).
set(ZEK_UNITY_BATCH_SIZE 8 CACHE STRING "Source files per batch in a unity build")
if(ZEK_UNITY)
  set(CMAKE_UNITY_BUILD ON)
  set(CMAKE_UNITY_BUILD_BATCH_SIZE ${ZEK_UNITY_BATCH_SIZE})
endif()

# Files that cannot share a batch with their target's other files (two file-local helpers of
# one name, a macro or `using namespace` that leaks into the next file), paths from the top of
# the project. Fix the clash where the file's folder allows it (rename, or share one helper
# through a header); list the file here only where it does not, with a comment naming the clash,
# so that it can be fixed later and taken off the list.
set(ZEK_UNITY_SKIP
)

# Called once every folder has been added: source file properties belong to the folder a
# target is made in, and a file may be compiled into targets of several folders (the window's
# rules into their test), so the property goes to every folder of the project.
function(zek_unity_apply_skips)
  if(NOT ZEK_UNITY OR NOT ZEK_UNITY_SKIP)
    return()
  endif()
  set(_dirs ${PROJECT_SOURCE_DIR})
  set(_todo ${PROJECT_SOURCE_DIR})
  while(_todo)
    list(POP_FRONT _todo _d)
    get_property(_subs DIRECTORY ${_d} PROPERTY SUBDIRECTORIES)
    list(APPEND _dirs ${_subs})
    list(APPEND _todo ${_subs})
  endwhile()
  list(TRANSFORM ZEK_UNITY_SKIP PREPEND ${PROJECT_SOURCE_DIR}/ OUTPUT_VARIABLE _files)
  set_source_files_properties(${_files} DIRECTORY ${_dirs}
                              PROPERTIES SKIP_UNITY_BUILD_INCLUSION ON)
endfunction()
