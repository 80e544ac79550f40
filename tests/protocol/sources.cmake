target_sources(protocol_tests PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/ReceiveDispatcherTest.cpp
  ${CMAKE_CURRENT_LIST_DIR}/DeviceCommandsTest.cpp
  ${CMAKE_CURRENT_LIST_DIR}/CommTestTest.cpp
)
