# Included by ctest after the discovered e2e tests, whose names are in e2e_tests_TESTS.
foreach(test IN LISTS e2e_tests_TESTS)
  if(test MATCHES "^E2eRetryTest\\.")
    set_tests_properties("${test}" PROPERTIES TIMEOUT 120)
  else()
    set_tests_properties("${test}" PROPERTIES TIMEOUT 60)
  endif()
endforeach()
