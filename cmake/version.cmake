# The version header of the including project: zendari_version.h, from the top project's version and
# ZENDARI_BUILD_NUMBER. Link `zendari_version` to include it.
if(NOT DEFINED ZENDARI_BUILD_NUMBER)
  message(FATAL_ERROR "Set ZENDARI_BUILD_NUMBER before including version.cmake")
endif()
configure_file("${CMAKE_CURRENT_LIST_DIR}/version.h.in" "${CMAKE_BINARY_DIR}/generated/zendari_version.h" @ONLY)
add_library(zendari_version INTERFACE)
target_include_directories(zendari_version INTERFACE "${CMAKE_BINARY_DIR}/generated")
