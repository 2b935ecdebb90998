# Read by ctest after the discovered tests of test_tools_mavlet are defined.
# Some of these tests run a process named like the host application, which makes the others'
# swaps refuse to run; they take turns.
if(DEFINED test_tools_mavlet_TESTS)
    set_tests_properties(${test_tools_mavlet_TESTS} PROPERTIES
        RESOURCE_LOCK mavlet_velm_process)
endif()
