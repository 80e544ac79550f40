# nlohmann/json (Debian's nlohmann-json3-dev, header-only): the records, the JSON events and the
# trace. Target qxr_json.
add_library(qxr_json INTERFACE)
if(CMAKE_CROSSCOMPILING)
  # The Windows compiler must not see the Linux headers in /usr/include: a folder of its own holds
  # a link to this library's headers alone.
  set(QXR_JSON_INCLUDE ${CMAKE_BINARY_DIR}/header-only/json)
  file(MAKE_DIRECTORY ${QXR_JSON_INCLUDE})
  if(NOT EXISTS /usr/include/nlohmann/json.hpp)
    message(FATAL_ERROR "nlohmann/json.hpp is missing: install nlohmann-json3-dev (scripts/install-deps.sh)")
  endif()
  file(CREATE_LINK /usr/include/nlohmann ${QXR_JSON_INCLUDE}/nlohmann SYMBOLIC)
  target_include_directories(qxr_json SYSTEM INTERFACE ${QXR_JSON_INCLUDE})
else()
  find_package(nlohmann_json 3.10 REQUIRED)
  target_link_libraries(qxr_json INTERFACE nlohmann_json::nlohmann_json)
endif()
