# The user's own data folder before and after the suite: cmake -DSTEP=before|after -DSTATE=FILE -P
#
# Runs with the environment ctest was started with, so it looks where the user's updates.log is:
# $XDG_DATA_HOME/qxr-update (when that is an absolute path, as the program reads it) and
# $HOME/.local/share/qxr-update. `before` writes what is there (folder or not, size and SHA-256 of
# updates.log) to STATE; `after` takes the same fingerprint and fails, naming the difference, when
# the two differ. STATE is removed by `after`, so a second `after` without a new `before` fails
# instead of comparing against an old picture.
if(NOT STEP MATCHES "^(before|after)$" OR NOT STATE)
  message(FATAL_ERROR "usage: cmake -DSTEP=before|after -DSTATE=FILE -P UserDataGuard.cmake")
endif()

set(folders "")
if(DEFINED ENV{XDG_DATA_HOME} AND IS_ABSOLUTE "$ENV{XDG_DATA_HOME}")
  list(APPEND folders "$ENV{XDG_DATA_HOME}/qxr-update")
endif()
if(DEFINED ENV{HOME} AND NOT "$ENV{HOME}" STREQUAL "")
  list(APPEND folders "$ENV{HOME}/.local/share/qxr-update")
endif()
list(REMOVE_DUPLICATES folders)

set(picture "")
foreach(folder IN LISTS folders)
  set(log "${folder}/updates.log")
  if(EXISTS "${log}")
    file(SIZE "${log}" size)
    file(SHA256 "${log}" digest)
    string(APPEND picture "${log}: ${size} bytes, sha256 ${digest}\n")
  elseif(IS_DIRECTORY "${folder}")
    string(APPEND picture "${log}: none (the folder exists)\n")
  else()
    string(APPEND picture "${log}: none (no folder)\n")
  endif()
endforeach()
if(picture STREQUAL "")
  set(picture "no user data folder: neither XDG_DATA_HOME nor HOME is set\n")
endif()

if(STEP STREQUAL "before")
  file(WRITE "${STATE}" "${picture}")
  message(STATUS "the user's data folder before the suite:\n${picture}")
  return()
endif()

if(NOT EXISTS "${STATE}")
  message(FATAL_ERROR "no picture of the user's data folder from before the suite (${STATE}): "
                      "run the whole suite, or the tests with their fixtures")
endif()
file(READ "${STATE}" before)
file(REMOVE "${STATE}")
if(NOT before STREQUAL picture)
  message(FATAL_ERROR "a test reached the user's data folder; before the suite:\n${before}"
                      "after it:\n${picture}")
endif()
message(STATUS "the user's data folder is as it was:\n${picture}")
