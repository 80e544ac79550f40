add_library(qxr_app STATIC
  ControlTable.cpp
  HexImport.cpp
  ModeSelection.cpp
  PreviewPicture.cpp
  ProductSelection.cpp
  QtFileChooser.cpp
  TMainForm.cpp
  TSettingForm.cpp
)
set_target_properties(qxr_app PROPERTIES AUTOMOC ON)
target_include_directories(qxr_app PUBLIC ${PROJECT_SOURCE_DIR}/src)
target_link_libraries(qxr_app PUBLIC qxr_config qxr_image qxr_protocol qxr_update qxr_platform_qt
  Qt6::Widgets Qt6::SerialPort)

add_executable(qxr-update main.cpp)
target_link_libraries(qxr-update PRIVATE qxr_app)
