# Shared compile settings and helpers for every target of the project.

add_library(zek_options INTERFACE)
target_compile_options(zek_options INTERFACE
  $<$<CXX_COMPILER_ID:GNU,Clang>:-Wall -Wextra -Wpedantic -Wshadow -Wnon-virtual-dtor>
  $<$<AND:$<BOOL:${ZEK_WERROR}>,$<CXX_COMPILER_ID:GNU,Clang>>:-Werror>
  $<$<CXX_COMPILER_ID:MSVC>:/W4 /utf-8>)
target_include_directories(zek_options INTERFACE
  ${PROJECT_SOURCE_DIR} ${PROJECT_BINARY_DIR}/generated)

if(ZEK_SANITIZE)
  add_compile_options(-fsanitize=address,undefined -fno-omit-frame-pointer -fno-sanitize-recover=undefined)
  add_link_options(-fsanitize=address,undefined)
endif()

if(ZEK_TSAN)
  add_compile_options(-fsanitize=thread -fno-omit-frame-pointer)
  add_link_options(-fsanitize=thread)
endif()

if(ZEK_FUZZ)
  # Coverage instrumentation for every library the fuzz targets link; the targets add the driver.
  add_compile_options(-fsanitize=fuzzer-no-link,address,undefined -fno-omit-frame-pointer)
  add_link_options(-fsanitize=address,undefined)
endif()

# Sources of a folder: every .cpp below it, with the other platform's siblings
# (foo_win32.cpp / foo_posix.cpp) left out.
function(zek_collect_sources out dir)
  file(GLOB_RECURSE _srcs CONFIGURE_DEPENDS ${dir}/*.cpp)
  if(WIN32)
    list(FILTER _srcs EXCLUDE REGEX "_posix\\.cpp$")
  else()
    list(FILTER _srcs EXCLUDE REGEX "_win32\\.cpp$")
  endif()
  set(${out} ${_srcs} PARENT_SCOPE)
endfunction()

# zek_add_gtest(name SOURCES a.cpp b.cpp LIBS zek_engine [LABELS unit] [RESOURCE_LOCK udp36002 ...])
# LABELS ... tsan puts the binary in the ThreadSanitizer run (the tests of threaded code).
# RESOURCE_LOCK keeps the binary's tests from running beside others that take any of the same
# locks (udp36002: tests that bind the fixed AiM discovery port, directly or through a simulated
# dash; demo_paddock: tests that start the demo's devices at their fixed loopback addresses).
function(zek_add_gtest name)
  cmake_parse_arguments(T "" "" "SOURCES;LIBS;LABELS;RESOURCE_LOCK" ${ARGN})
  add_executable(${name} ${T_SOURCES})
  target_link_libraries(${name} PRIVATE ${T_LIBS} zek_options zek_test_support GTest::gtest GTest::gmock GTest::gtest_main)
  # The properties reach set_tests_properties as one flat list, so a second label would be
  # read as a property name (and swallow RESOURCE_LOCK): several labels become one, joined by
  # "+" ("integration+tsan"); ctest -L takes a regular expression, so -L tsan and
  # -L integration both select it.
  list(JOIN T_LABELS "+" _label)
  gtest_discover_tests(${name} DISCOVERY_TIMEOUT 60 PROPERTIES LABELS "${_label}")
  # For the same reason the locks, a list, cannot go through PROPERTIES: a file ctest reads
  # after the discovered tests sets them on every test of the binary.
  if(T_RESOURCE_LOCK)
    set(_locks_file "${CMAKE_CURRENT_BINARY_DIR}/${name}_locks.cmake")
    file(WRITE "${_locks_file}"
         "if(DEFINED ${name}_TESTS)\n"
         "  set_tests_properties(\${${name}_TESTS} PROPERTIES RESOURCE_LOCK \"${T_RESOURCE_LOCK}\")\n"
         "endif()\n")
    set_property(DIRECTORY APPEND PROPERTY TEST_INCLUDE_FILES "${_locks_file}")
  endif()
  # So a sanitizer tree can build just the binaries its ctest selection runs.
  set_property(GLOBAL APPEND PROPERTY ZEK_TEST_TARGETS ${name})
  if("tsan" IN_LIST T_LABELS)
    set_property(GLOBAL APPEND PROPERTY ZEK_TSAN_TARGETS ${name})
  endif()
endfunction()

# zek_add_fuzzer(name SOURCE f.cpp LIBS zek_engine)
# Outside the clang fuzz build the target is only compiled (with the tree's warnings as
# errors), so a change to the code it drives breaks the ordinary build, not just the fuzz stage.
# In the fuzz build it links zek_fuzzed_code (fuzz/CMakeLists.txt) in place of LIBS: only the
# sources the fuzzers reach, so the fuzz tree does not compile the whole engine with coverage
# instrumentation. A static library, so each fuzzer takes from it just the objects it calls.
function(zek_add_fuzzer name)
  cmake_parse_arguments(F "" "SOURCE" "LIBS" ${ARGN})
  if(NOT ZEK_FUZZ)
    add_library(${name}_compiles OBJECT ${F_SOURCE})
    target_link_libraries(${name}_compiles PRIVATE ${F_LIBS} zek_options)
    return()
  endif()
  add_executable(${name} ${F_SOURCE})
  target_compile_options(${name} PRIVATE -fsanitize=fuzzer)
  target_link_options(${name} PRIVATE -fsanitize=fuzzer)
  target_link_libraries(${name} PRIVATE zek_fuzzed_code zek_options)
  set_property(GLOBAL APPEND PROPERTY ZEK_FUZZERS ${name})
endfunction()

# add_subdirectory for every child folder of `dir` that has a CMakeLists.txt,
# so each area can add its own tests, benchmarks or fuzzers without editing a shared list.
function(zek_add_child_dirs dir)
  file(GLOB _children LIST_DIRECTORIES true ${dir}/*)
  list(SORT _children)
  foreach(_c ${_children})
    if(IS_DIRECTORY ${_c} AND EXISTS ${_c}/CMakeLists.txt)
      add_subdirectory(${_c})
    endif()
  endforeach()
endfunction()
