# Cross-builds for 64-bit Windows on the libraries of the Windows SDK (scripts/build-windows-sdk.sh), whose
# folder is given as ZENDARI_WINDOWS_SDK; Qt's host tools are the Linux build's own.
include("${CMAKE_CURRENT_LIST_DIR}/mingw-w64-x86_64.cmake")
list(APPEND CMAKE_TRY_COMPILE_PLATFORM_VARIABLES ZENDARI_WINDOWS_SDK)
if(NOT ZENDARI_WINDOWS_SDK)
  message(FATAL_ERROR "Configure with -DZENDARI_WINDOWS_SDK=<the folder scripts/build-windows-sdk.sh prints>")
endif()
list(APPEND CMAKE_FIND_ROOT_PATH "${ZENDARI_WINDOWS_SDK}")
list(APPEND CMAKE_PREFIX_PATH "${ZENDARI_WINDOWS_SDK}")
set(QT_HOST_PATH /usr CACHE PATH "")
set(QT_HOST_PATH_CMAKE_DIR /usr/lib/x86_64-linux-gnu/cmake CACHE PATH "")
