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
    else()
        add_library(${target} INTERFACE)
        target_include_directories(${target} INTERFACE ${CMAKE_CURRENT_SOURCE_DIR}/include)
        target_link_libraries(${target} INTERFACE ${ARG_DEPS})
    endif()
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
