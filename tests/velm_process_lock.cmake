# Read by ctest once the discovered tests are known. A test that runs a process named like the
# host application makes the tool's swaps refuse to run, so it takes turns with them.
set(velm_process_test "ProcessQueryTest.FindsARunningImageRegardlessOfCase")
if(DEFINED test_shared_system_TESTS)
    list(FIND test_shared_system_TESTS "${velm_process_test}" velm_process_index)
    if(NOT velm_process_index EQUAL -1)
        set_tests_properties(${velm_process_test} PROPERTIES RESOURCE_LOCK mavlet_velm_process)
    endif()
endif()
