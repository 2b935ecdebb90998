# Precompiled headers: the heavy third-party headers (GoogleTest, spdlog, fmt, Boost) are
# parsed once per group of targets instead of once per file. Targets of a group share their
# compile definitions; with GCC the group's first target builds the header and the others reuse
# it (a header that does not fit a file's definitions is simply not used by GCC). Clang refuses a
# header built with other definitions, so there every target builds its own.
# GCC 12 no longer hides its flow-based false positives inside the standard headers once these
# come from a precompiled header (-Warray-bounds, -Wstringop-overflow and -Wrestrict on
# std::string copies, -Wmaybe-uninitialized in Boost.Function): those are off for GCC targets
# with a precompiled header. Clang's own checks stay on in the clang build, and the sanitizer
# build checks bounds as it runs.
option(KESTRUN_PCH "Precompile the heavy third-party headers" ON)

set(KESTRUN_PCH_STD <string> <string_view> <vector> <map> <memory> <functional> <system_error>
                    <filesystem> <chrono> <thread> <mutex> <optional> <sstream>)
set(KESTRUN_PCH_LOGGING <fmt/format.h> <spdlog/spdlog.h>)
set(KESTRUN_PCH_FILESYSTEM <boost/filesystem/path.hpp>)
set(KESTRUN_PCH_OPTIONS <boost/program_options.hpp>)

# The group of a target by the libraries below it (their definitions): none, logging,
# filesystem, options or all.
function(kestrun_pch_group out first)
    if(first MATCHES "^(platform|kestrun_string)$")
        set(group none)
    elseif(first MATCHES "^(kestrun_logging|core)$")
        set(group logging)
    elseif(first MATCHES "^(kestrun_filesystem|kestrun_system)$")
        set(group filesystem)
    elseif(first MATCHES "^(diagnostics|appenv|SQLite::SQLite3)$")
        set(group options)
    else()
        set(group all)
    endif()
    set(${out} ${group} PARENT_SCOPE)
endfunction()

# kestrun_precompile(<target> <kind: lib|test> <group>)
function(kestrun_precompile target kind group)
    if(NOT KESTRUN_PCH)
        return()
    endif()
    set(headers ${KESTRUN_PCH_STD})
    if(kind STREQUAL "test")
        list(APPEND headers <gtest/gtest.h> <gmock/gmock.h>)
    elseif(group STREQUAL "none")
        return() # nothing heavy to share
    endif()
    if(NOT group STREQUAL "none")
        list(APPEND headers ${KESTRUN_PCH_LOGGING})
    endif()
    if(group MATCHES "^(filesystem|options|all)$")
        list(APPEND headers ${KESTRUN_PCH_FILESYSTEM})
    endif()
    if(group MATCHES "^(options|all)$")
        list(APPEND headers ${KESTRUN_PCH_OPTIONS})
    endif()
    if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
        target_compile_options(${target} PRIVATE -Wno-array-bounds -Wno-maybe-uninitialized
                                                 -Wno-stringop-overflow -Wno-restrict)
    endif()
    set(key KESTRUN_PCH_OWNER_${kind}_${group})
    get_property(owner GLOBAL PROPERTY ${key})
    if(owner AND CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
        target_precompile_headers(${target} REUSE_FROM ${owner})
    else()
        target_precompile_headers(${target} PRIVATE ${headers})
        if(NOT owner)
            set_property(GLOBAL PROPERTY ${key} ${target})
        endif()
    endif()
endfunction()

# Every executable's debug information goes to <executable>.debug beside it, and the executable
# keeps its symbol table and a debug link to that file, through which debuggers, the sanitizers'
# symbolizer and Valgrind find it. The tool digests its whole executable file at every start.
# Part of the link rule itself, so that no executable of any tree can miss it; the same objcopy
# (binutils) serves every tree, whichever compiler builds it.
find_program(KESTRUN_OBJCOPY objcopy REQUIRED)
string(APPEND CMAKE_CXX_LINK_EXECUTABLE
       " && ${KESTRUN_OBJCOPY} --only-keep-debug <TARGET> <TARGET>.debug"
       " && ${KESTRUN_OBJCOPY} --strip-debug --add-gnu-debuglink=<TARGET>.debug <TARGET>")

# kestrun_add_library(<target> [DEPS <targets>...])
# One library per source folder: every .cpp below src/ is compiled, include/ is public.
function(kestrun_add_library target)
    cmake_parse_arguments(ARG "" "" "DEPS" ${ARGN})
    file(GLOB_RECURSE sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/src/*.cpp)
    if(sources)
        add_library(${target} STATIC ${sources})
        target_include_directories(${target} PUBLIC ${CMAKE_CURRENT_SOURCE_DIR}/include
                                             PRIVATE ${CMAKE_CURRENT_SOURCE_DIR}/src)
        target_link_libraries(${target} PUBLIC ${ARG_DEPS})
        kestrun_pch_group(group ${target})
        kestrun_precompile(${target} lib ${group})
    else()
        add_library(${target} INTERFACE)
        target_include_directories(${target} INTERFACE ${CMAKE_CURRENT_SOURCE_DIR}/include)
        target_link_libraries(${target} INTERFACE ${ARG_DEPS})
    endif()
    kestrun_add_fuzz_targets(${target})
endfunction()

# kestrun_add_fuzz_targets(<library>)
# Each fuzz/<name>_fuzz.cpp beside a library is a libFuzzer target fuzz_<name> over that
# library, with its seed and regression inputs in fuzz/corpus/<name>/. With the tests, a test
# "fuzz.<name>", labelled "fuzz", runs every input of the corpus once.
function(kestrun_add_fuzz_targets library)
    if(NOT KESTRUN_FUZZ)
        return()
    endif()
    file(GLOB fuzzers CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/fuzz/*_fuzz.cpp)
    foreach(source IN LISTS fuzzers)
        get_filename_component(name ${source} NAME_WE)
        string(REGEX REPLACE "_fuzz$" "" name ${name})
        add_executable(fuzz_${name} ${source})
        target_link_libraries(fuzz_${name} PRIVATE ${library})
        target_include_directories(fuzz_${name} PRIVATE ${PROJECT_SOURCE_DIR}/fuzz/support)
        target_compile_options(fuzz_${name} PRIVATE -fsanitize=fuzzer)
        target_link_options(fuzz_${name} PRIVATE -fsanitize=fuzzer)
        if(NOT TARGET kestrun_fuzz_all)
            add_custom_target(kestrun_fuzz_all)
        endif()
        add_dependencies(kestrun_fuzz_all fuzz_${name})
        if(KESTRUN_BUILD_TESTS)
            # An input that fails is kept for a look, out of the source tree.
            set(failures ${CMAKE_BINARY_DIR}/fuzz-failures)
            file(MAKE_DIRECTORY ${failures})
            add_test(NAME fuzz.${name}
                     COMMAND fuzz_${name} -runs=0 -artifact_prefix=${failures}/${name}-
                             ${CMAKE_CURRENT_SOURCE_DIR}/fuzz/corpus/${name})
            set_tests_properties(fuzz.${name} PROPERTIES LABELS fuzz TIMEOUT 120
                ENVIRONMENT "UBSAN_OPTIONS=print_stacktrace=1;ASAN_OPTIONS=detect_leaks=1")
        endif()
    endforeach()
endfunction()

# kestrun_add_test(<folder> [LIBS <targets>...] [LABELS <extra labels>...])
# One GoogleTest executable per tested folder: tests/<folder>/*.cpp, labelled <folder>.
function(kestrun_add_test folder)
    cmake_parse_arguments(ARG "" "" "LIBS;LABELS" ${ARGN})
    string(REPLACE "/" "_" name "test_${folder}")
    string(REPLACE "-" "_" name "${name}")
    file(GLOB_RECURSE sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/${folder}/*.cpp)
    if(NOT sources)
        return()
    endif()
    add_executable(${name} ${sources})
    target_include_directories(${name} PRIVATE ${CMAKE_CURRENT_SOURCE_DIR}/support)
    target_link_libraries(${name} PRIVATE ${ARG_LIBS} GTest::gtest GTest::gmock GTest::gtest_main)
    target_compile_definitions(${name} PRIVATE KESTRUN_TEST_DATA_DIR="${CMAKE_CURRENT_SOURCE_DIR}/data"
                                               KESTRUN_SOURCE_DIR="${PROJECT_SOURCE_DIR}")
    list(GET ARG_LIBS 0 first)
    kestrun_pch_group(group ${first})
    kestrun_precompile(${name} test ${group})
    # CTest names are the test programs' own: the printed parameter of a case (raw bytes,
    # addresses) never becomes part of a name.
    gtest_discover_tests(${name}
        NO_PRETTY_VALUES
        DISCOVERY_TIMEOUT 120
        PROPERTIES LABELS "${folder}" TIMEOUT 300)
    # A list cannot pass through the discovery's PROPERTIES; extra labels are set once the
    # discovered tests are known.
    if(ARG_LABELS)
        set(labels "${folder};${ARG_LABELS}")
        set(script ${CMAKE_CURRENT_BINARY_DIR}/${name}_labels.cmake)
        file(WRITE ${script}
             "if(DEFINED ${name}_TESTS)\n"
             "    set_tests_properties(\${${name}_TESTS} PROPERTIES LABELS \"${labels}\")\n"
             "endif()\n")
        set_property(DIRECTORY APPEND PROPERTY TEST_INCLUDE_FILES ${script})
    endif()
endfunction()
