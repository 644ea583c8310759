# QCoro6::Core of the Windows SDK: Debian's QCoro headers with the SDK's own static core library.
get_filename_component(_qcoro_prefix "${CMAKE_CURRENT_LIST_DIR}/../../.." ABSOLUTE)
if(NOT TARGET QCoro6::Core)
  add_library(QCoro6::Core STATIC IMPORTED)
  set_target_properties(QCoro6::Core PROPERTIES
    IMPORTED_LOCATION "${_qcoro_prefix}/lib/libQCoro6Core.a"
    INTERFACE_INCLUDE_DIRECTORIES
      "${_qcoro_prefix}/include/qcoro6;${_qcoro_prefix}/include/qcoro6/qcoro;${_qcoro_prefix}/include/qcoro6/QCoro"
    INTERFACE_COMPILE_DEFINITIONS QCOROCORE_STATIC_DEFINE
    INTERFACE_COMPILE_FEATURES cxx_std_20
    INTERFACE_LINK_LIBRARIES Qt6::Core)
endif()
set(QCoro6_Core_FOUND TRUE)
set(QCoro6_FOUND TRUE)
set(QCoro6_VERSION 0.8.0)
unset(_qcoro_prefix)
