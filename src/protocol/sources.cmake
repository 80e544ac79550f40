target_sources(qxr_protocol PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/UpdateLayout.cpp
  ${CMAKE_CURRENT_LIST_DIR}/DeviceCommands.cpp
  ${CMAKE_CURRENT_LIST_DIR}/ReceiveDispatcher.cpp
  ${CMAKE_CURRENT_LIST_DIR}/CommTest.cpp
)
