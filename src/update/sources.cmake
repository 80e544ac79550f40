target_sources(qxr_update PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/PacketFileCheck.cpp
  ${CMAKE_CURRENT_LIST_DIR}/FirmwareTransfer.cpp
  ${CMAKE_CURRENT_LIST_DIR}/ModuleConnect.cpp
)
