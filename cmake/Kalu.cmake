# Shared build settings and helpers for every target of the project.

# ccache when present: the CI machine keeps its cache between runs, so
# unchanged sources hit.
find_program(KALU_CCACHE ccache)
if(KALU_CCACHE)
  set(CMAKE_C_COMPILER_LAUNCHER ${KALU_CCACHE})
  set(CMAKE_CXX_COMPILER_LAUNCHER ${KALU_CCACHE})
endif()

find_package(PkgConfig REQUIRED)
find_package(Threads REQUIRED)
find_package(fmt REQUIRED)
find_package(nlohmann_json 3 REQUIRED)
find_package(OpenSSL REQUIRED)
find_package(pugixml REQUIRED)
if(KALU_BUILD_TESTS)
  find_package(GTest REQUIRED)
  enable_testing()
endif()
if(KALU_BUILD_BENCHMARKS)
  find_package(benchmark REQUIRED)
endif()

# Every target's files are compiled up to eight at a time, as one unit: each
# batch reads the headers under it once and instantiates their templates once
# (nlohmann/json, fmt, GoogleTest), where a sanitizer build spends most of its
# time; it halves a clean build. So a file-local helper or constant needs a
# name no other file of its target uses; a file that cannot have one sets
# SKIP_UNITY_BUILD_INCLUSION in its folder's CMakeLists.txt. Off for a
# developer who wants one unit per file. A file must compile alone too, not
# only after its batch-mates' includes: scripts/check-units (run by
# scripts/test) checks each one.
option(KALU_UNITY "Compile each target's files in batches" ON)
set(CMAKE_UNITY_BUILD ${KALU_UNITY})
set(CMAKE_UNITY_BUILD_BATCH_SIZE 8)
if(KALU_UNITY AND CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
  # A class of a source file with a member of a file-local type is sound, but
  # once the file is included into a batch g++ takes it for a header's class
  # (-Wsubobject-linkage); the batch is still one unit of its own.
  add_compile_options($<$<COMPILE_LANGUAGE:CXX>:-Wno-subobject-linkage>)
endif()

add_compile_options(-Wall -Wextra -Werror)
# g++ collects its own garbage whenever its heap has grown past a size picked
# for small machines: in a syntax check over this tree's headers that was
# about a fifth of the compiler's time. Collecting only past 1 GiB (then when
# the heap has grown fourfold), a syntax check measured took 550 MB and the
# largest batch measured 1.6 GB; the build's jobs are bounded by the
# machine's memory below.
if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
  add_compile_options(--param=ggc-min-heapsize=1048576 --param=ggc-min-expand=400)
  cmake_host_system_information(RESULT KALU_MEMORY_MIB QUERY TOTAL_PHYSICAL_MEMORY)
  math(EXPR KALU_COMPILE_JOBS "${KALU_MEMORY_MIB} / 1800")
  if(KALU_COMPILE_JOBS LESS 1)
    set(KALU_COMPILE_JOBS 1)
  endif()
  set_property(GLOBAL APPEND PROPERTY JOB_POOLS kalu_compile=${KALU_COMPILE_JOBS})
  set(CMAKE_JOB_POOL_COMPILE kalu_compile)
endif()
# g++ 12 reports -Wrestrict and -Wmaybe-uninitialized inside its own string,
# optional and variant code at -O2 and above where nothing is wrong (known
# compiler false positives); they would fail only the release build.
add_compile_options($<$<CXX_COMPILER_ID:GNU>:-Wno-restrict> $<$<CXX_COMPILER_ID:GNU>:-Wno-maybe-uninitialized>)
if(KALU_SANITIZE)
  # Every undefined-behaviour check but the one for null pointers: a use of a
  # null pointer faults, and AddressSanitizer reports the fault with its stack;
  # that check alone cost about 8% of the build's compile time.
  add_compile_options(-fsanitize=address,undefined -fno-sanitize=null -fno-omit-frame-pointer
                      -fno-sanitize-recover=undefined)
  add_link_options(-fsanitize=address,undefined)
endif()
# Relative relocations packed (DT_RELR): a program's start reads a few
# kilobytes of them instead of hundreds and keeps fewer pages resident. Left
# to the sanitizer build's defaults.
include(CheckLinkerFlag)
check_linker_flag(CXX "-Wl,-z,pack-relative-relocs" KALU_LINKER_PACKS_RELOCATIONS)
if(KALU_LINKER_PACKS_RELOCATIONS AND NOT KALU_SANITIZE)
  add_link_options(-Wl,-z,pack-relative-relocs)
endif()
# The sanitizer build links some seventy test programs, the largest over
# 200 MB; gold links one in about half the time of the default linker.
if(KALU_SANITIZE)
  check_linker_flag(CXX "-fuse-ld=gold" KALU_LINKER_GOLD)
  if(KALU_LINKER_GOLD)
    add_link_options(-fuse-ld=gold)
  endif()
endif()

# Optimised builds give every function a section of its own, so that a
# program can place the functions its start runs side by side
# (kalu_place_startup_functions). Left to the debug builds' defaults.
set(KALU_PLACES_FUNCTIONS OFF)
if(NOT KALU_SANITIZE AND CMAKE_CXX_COMPILER_ID STREQUAL "GNU"
   AND CMAKE_BUILD_TYPE MATCHES "^(Release|RelWithDebInfo|MinSizeRel)$")
  set(KALU_PLACES_FUNCTIONS ON)
  add_compile_options(-ffunction-sections)
endif()

# kalu_place_startup_functions(<target> <list file>)
# Places the functions named in the list file (one symbol a line, "#" starts
# a comment; scripts/startup-order writes it) first in the program's code,
# side by side and in the list's order. The kernel maps a program's code in
# 64 KiB runs around each page it first touches: functions a start runs,
# spread over the whole code, keep most of it resident and fault it in run
# by run. A name the code no longer has is skipped; a function missing from
# the list stays where the linker put it.
function(kalu_place_startup_functions target list)
  if(NOT KALU_PLACES_FUNCTIONS)
    return()
  endif()
  set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${list})
  file(STRINGS ${list} names REGEX "^[A-Za-z0-9_.$]+$")
  # Static constructors and main come first, then the listed functions. The
  # script is inserted into the linker's own, ahead of its code section.
  set(script "SECTIONS\n{\n  .text.startup_first :\n  {\n")
  string(APPEND script "    *(.text.startup .text.startup.*)\n")
  foreach(name IN LISTS names)
    string(APPEND script "    *(.text.${name})\n")
  endforeach()
  string(APPEND script "  }\n}\nINSERT BEFORE .text;\n")
  set(ld ${CMAKE_CURRENT_BINARY_DIR}/${target}-startup.ld)
  file(CONFIGURE OUTPUT ${ld} CONTENT "${script}" @ONLY)
  target_link_options(${target} PRIVATE "LINKER:-T,${ld}")
  set_property(TARGET ${target} APPEND PROPERTY LINK_DEPENDS ${ld} ${list})
endfunction()

# kalu_test(NAME <name> SOURCES <files...> LIBS <targets...>)
# One GoogleTest executable, one CTest test that runs all its cases in one
# process (brief: only a failing case is printed). A sanitized process's start
# and leak check at exit cost more than most cases: started once per case,
# the test programs took twice as long. One case: <name> --gtest_filter=Suite.Case.
function(kalu_test)
  cmake_parse_arguments(T "" "NAME" "SOURCES;LIBS" ${ARGN})
  if(NOT KALU_BUILD_TESTS)
    return()
  endif()
  add_executable(${T_NAME} ${T_SOURCES})
  target_link_libraries(${T_NAME} PRIVATE ${T_LIBS} GTest::gmock GTest::gtest_main)
  # A position-independent sanitized test executable relocates over a million
  # pointers at each start. A test has no address to hide, so it is linked at
  # a fixed address; the programs keep theirs.
  target_link_options(${T_NAME} PRIVATE -no-pie)
  # A test's own files are compiled with AddressSanitizer's checks as calls
  # rather than inline (the same checks, less code to compile) and without
  # the undefined-behaviour checks: together about a quarter of a test file's
  # compile time, which a clean build on two cores has no room for. A test's
  # own code does little arithmetic and reads no bytes as typed objects; the
  # product's files it runs keep every check, and the undefined-behaviour
  # runtime is linked for them.
  if(KALU_SANITIZE)
    target_compile_options(${T_NAME} PRIVATE -fno-sanitize=undefined
                           --param=asan-instrumentation-with-call-threshold=0)
  endif()
  # A test never reaches the person's own configuration: a case that names
  # no folder of its own, or a worker that ends after its case has put the
  # folders back, writes under the program's home in the build tree.
  set(home ${CMAKE_CURRENT_BINARY_DIR}/home-${T_NAME})
  file(MAKE_DIRECTORY ${home})
  # A death test's child starts the program afresh and runs that case alone,
  # as it would in a process of its own: forked from one that ran earlier
  # cases, it would exit holding their threads and libraries' state.
  # A program whose walks over every pane take minutes each is run as
  # KALU_TEST_SHARDS tests, each a share of its cases (GoogleTest's sharding),
  # so they run side by side and none nears the runner's time limit.
  if(KALU_TEST_SHARDS GREATER 1)
    math(EXPR last "${KALU_TEST_SHARDS} - 1")
    foreach(shard RANGE ${last})
      add_test(NAME ${T_NAME}_shard${shard}
               COMMAND ${T_NAME} --gtest_brief=1 --gtest_death_test_style=threadsafe)
      set_tests_properties(${T_NAME}_shard${shard} PROPERTIES ENVIRONMENT
        "KALU_TEST=1;HOME=${home};GTEST_TOTAL_SHARDS=${KALU_TEST_SHARDS};GTEST_SHARD_INDEX=${shard}")
    endforeach()
    return()
  endif()
  add_test(NAME ${T_NAME} COMMAND ${T_NAME} --gtest_brief=1 --gtest_death_test_style=threadsafe)
  set_tests_properties(${T_NAME} PROPERTIES ENVIRONMENT "KALU_TEST=1;HOME=${home}")
endfunction()

# kalu_benchmark(NAME <name> SOURCES <files...> LIBS <targets...>)
# Built with the tests so that it keeps compiling, except in the sanitizer
# build (KALU_BUILD_BENCHMARKS); run by hand (see README).
function(kalu_benchmark)
  cmake_parse_arguments(B "" "NAME" "SOURCES;LIBS" ${ARGN})
  if(NOT KALU_BUILD_BENCHMARKS)
    return()
  endif()
  add_executable(${B_NAME} ${B_SOURCES})
  target_link_libraries(${B_NAME} PRIVATE ${B_LIBS} benchmark::benchmark benchmark::benchmark_main)
endfunction()

# kalu_add_subdirectories(<dir...>): adds each listed folder that exists.
macro(kalu_add_subdirectories)
  foreach(_kalu_dir ${ARGN})
    if(EXISTS ${CMAKE_CURRENT_SOURCE_DIR}/${_kalu_dir}/CMakeLists.txt)
      add_subdirectory(${_kalu_dir})
    endif()
  endforeach()
endmacro()

# kalu_add_all_subdirectories(): adds every folder below the current one that
# has a CMakeLists.txt, in name order. Targets are linked by name and resolved
# once every folder has been read, so the order does not matter, and a new
# folder needs no line in its parent.
function(kalu_add_all_subdirectories)
  file(GLOB children LIST_DIRECTORIES true RELATIVE ${CMAKE_CURRENT_SOURCE_DIR}
       CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*)
  list(SORT children)
  foreach(child IN LISTS children)
    if(EXISTS ${CMAKE_CURRENT_SOURCE_DIR}/${child}/CMakeLists.txt)
      add_subdirectory(${child})
    endif()
  endforeach()
endfunction()

# kalu_library(<name> [LINK <targets...>] [PRIVATE <targets...>]
#              [TEST_LINK <targets...>])
# One library folder laid out as include/ (public headers), src/ (sources),
# tests/ (one GoogleTest executable, <name>_tests) and bench/ (one benchmark,
# <name>_bench). Files are collected, so adding one needs no CMake. LINK
# targets are public dependencies, PRIVATE ones are used by src/ only, and
# TEST_LINK ones by the tests only.
function(kalu_library name)
  cmake_parse_arguments(L "" "" "LINK;PRIVATE;TEST_LINK" ${ARGN})
  set(dir ${CMAKE_CURRENT_SOURCE_DIR})
  file(GLOB_RECURSE sources CONFIGURE_DEPENDS ${dir}/src/*.cpp ${dir}/src/*.c)
  file(GLOB_RECURSE tests CONFIGURE_DEPENDS ${dir}/tests/*.cpp)
  file(GLOB_RECURSE benches CONFIGURE_DEPENDS ${dir}/bench/*.cpp)
  if(NOT sources)
    message(FATAL_ERROR "kalu_library(${name}): ${dir}/src holds no source")
  endif()
  add_library(${name} ${sources})
  if(EXISTS ${dir}/include)
    target_include_directories(${name} PUBLIC include)
  endif()
  target_include_directories(${name} PRIVATE src)
  target_link_libraries(${name} PUBLIC ${L_LINK} PRIVATE ${L_PRIVATE})
  if(tests)
    kalu_test(NAME ${name}_tests SOURCES ${tests} LIBS ${name} ${L_TEST_LINK})
  endif()
  if(benches)
    kalu_benchmark(NAME ${name}_bench SOURCES ${benches} LIBS ${name})
  endif()
endfunction()

# kalu_link_optional(<target> <deps...>): links each listed target that exists
# once every folder has been read. Only for a dependency that may truly be
# absent from a build; a target that always exists is linked plainly, so that
# a broken build order shows as an error rather than a missing feature.
function(kalu_link_optional target)
  # Deferred arguments are evaluated when the call runs, so bake the values in.
  string(JOIN " " deps ${ARGN})
  cmake_language(EVAL CODE
    "cmake_language(DEFER DIRECTORY [[${CMAKE_SOURCE_DIR}]] CALL _kalu_link_optional_now ${target} ${deps})")
endfunction()

function(_kalu_link_optional_now target)
  # The target itself may be absent too (tests are not built in release).
  if(NOT TARGET ${target})
    return()
  endif()
  foreach(dep ${ARGN})
    if(TARGET ${dep})
      target_link_libraries(${target} PUBLIC ${dep})
    endif()
  endforeach()
endfunction()

# Every target defined in the project's folders, folder by folder.
function(_kalu_project_targets out)
  set(all "")
  set(dirs ${CMAKE_SOURCE_DIR})
  while(dirs)
    list(POP_FRONT dirs dir)
    get_property(subdirs DIRECTORY ${dir} PROPERTY SUBDIRECTORIES)
    list(APPEND dirs ${subdirs})
    get_property(targets DIRECTORY ${dir} PROPERTY BUILDSYSTEM_TARGETS)
    list(APPEND all ${targets})
  endwhile()
  set(${out} ${all} PARENT_SCOPE)
endfunction()

# kalu_check_build(<folders...>): the walls the build keeps for itself, run
# once every folder has been read.
# - Every .cpp and .c under the given folders is compiled by some target: a
#   source (a test above all) that no target takes fails the configuration
#   instead of being left out in silence. Test and benchmark sources count
#   only when tests and benchmarks are built.
# - Every plain name a target links is a target: a misspelt or missing
#   dependency fails here, not as a linker error about "-lname".
function(kalu_check_build)
  set(built "")
  _kalu_project_targets(targets)
  foreach(target IN LISTS targets)
    get_target_property(type ${target} TYPE)
    if(type STREQUAL "INTERFACE_LIBRARY" OR type STREQUAL "UTILITY")
      continue()
    endif()
    get_target_property(sources ${target} SOURCES)
    get_target_property(source_dir ${target} SOURCE_DIR)
    foreach(source IN LISTS sources)
      cmake_path(ABSOLUTE_PATH source BASE_DIRECTORY ${source_dir} NORMALIZE)
      list(APPEND built ${source})
    endforeach()
    get_target_property(links ${target} LINK_LIBRARIES)
    foreach(link IN LISTS links)
      # Plain names are the project's targets; system libraries come in
      # through imported targets (Pkg::name, OpenSSL::Crypto, ...).
      if(link MATCHES "^[A-Za-z0-9_]+$" AND NOT TARGET ${link})
        list(APPEND missing "${target} links ${link}, which no folder defines")
      endif()
    endforeach()
  endforeach()
  set(patterns "")
  foreach(folder IN LISTS ARGN)
    list(APPEND patterns ${CMAKE_SOURCE_DIR}/${folder}/*.cpp ${CMAKE_SOURCE_DIR}/${folder}/*.c)
  endforeach()
  file(GLOB_RECURSE all_sources CONFIGURE_DEPENDS ${patterns})
  foreach(source IN LISTS all_sources)
    if(NOT KALU_BUILD_TESTS AND source MATCHES "/tests/")
      continue()
    endif()
    if(NOT KALU_BUILD_BENCHMARKS AND source MATCHES "(/bench/|_bench\\.cpp$)")
      continue()
    endif()
    if(NOT source IN_LIST built)
      file(RELATIVE_PATH rel ${CMAKE_SOURCE_DIR} ${source})
      list(APPEND missing "${rel} is compiled by no target")
    endif()
  endforeach()
  if(missing)
    list(JOIN missing "\n  " text)
    message(FATAL_ERROR "The build would leave things out:\n  ${text}\n"
      "See ARCHITECTURE.md (Adding a folder) for where sources and tests go.")
  endif()
endfunction()
