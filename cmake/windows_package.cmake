# What `cmake --install` lays into a folder for the Windows program: the folder an installer lays down and
# the portable zip holds. ZendariAuth.exe with the engine and Qt's DLLs beside it, Qt's plug-ins in the
# folders Qt looks for beside the program, the application library as data\app.so with the QR reader
# module beside it (and zbar's DLL beside the program), OpenSSL's libcrypto,
# the compiler's runtime and the licences of everything shipped.

set(ZENDARI_WINDOWS_SDK "" CACHE PATH "The Windows SDK that scripts/build-windows-sdk.sh built")

install(TARGETS ZendariAuth zendari_engine RUNTIME DESTINATION .)
install(TARGETS app RUNTIME DESTINATION data LIBRARY DESTINATION data)
if(TARGET qr_reader)
  install(TARGETS qr_reader RUNTIME DESTINATION data LIBRARY DESTINATION data)
endif()
# zbar's DLL, which the QR reader module links where the SDK has no ZXing: beside the program, where
# Windows finds a module's DLLs, and where a user may put a build of their own (it is LGPL).
if(TARGET ZBar::zbar AND TARGET qr_reader)
  install(IMPORTED_RUNTIME_ARTIFACTS ZBar::zbar DESTINATION .)
endif()

foreach(module Core Gui Widgets Network Concurrent)
  install(IMPORTED_RUNTIME_ARTIFACTS Qt6::${module} DESTINATION .)
endforeach()
install(IMPORTED_RUNTIME_ARTIFACTS Qt6::QWindowsIntegrationPlugin DESTINATION platforms)
install(IMPORTED_RUNTIME_ARTIFACTS Qt6::QWindowsVistaStylePlugin DESTINATION styles)
# The formats a picture of a QR code may come in; PNG, BMP and the PNM family are built into Qt's Gui.
foreach(plugin QGifPlugin QICOPlugin QJpegPlugin QWebpPlugin QTiffPlugin QTgaPlugin QWbmpPlugin QICNSPlugin)
  if(TARGET Qt6::${plugin})
    install(IMPORTED_RUNTIME_ARTIFACTS Qt6::${plugin} DESTINATION imageformats)
  endif()
endforeach()

# OpenSSL's DLL, found beside the import library the build linked.
get_target_property(_crypto_import OpenSSL::Crypto IMPORTED_LOCATION)
get_filename_component(_openssl_prefix "${_crypto_import}" DIRECTORY)
file(GLOB _crypto_dll "${_openssl_prefix}/../bin/libcrypto-*.dll")
if(NOT _crypto_dll)
  message(FATAL_ERROR "OpenSSL's libcrypto DLL is not beside ${_crypto_import}")
endif()
install(FILES ${_crypto_dll} DESTINATION .)

# The compiler's runtime.
if(MINGW)
  foreach(dll libstdc++-6.dll libgcc_s_seh-1.dll libwinpthread-1.dll)
    execute_process(COMMAND ${CMAKE_CXX_COMPILER} -print-file-name=${dll} OUTPUT_VARIABLE _path
                    OUTPUT_STRIP_TRAILING_WHITESPACE)
    if(NOT IS_ABSOLUTE "${_path}")
      find_file(_path_found ${dll} PATHS /usr/x86_64-w64-mingw32/lib NO_DEFAULT_PATH NO_CMAKE_FIND_ROOT_PATH
                NO_CACHE)
      set(_path "${_path_found}")
    endif()
    if(NOT EXISTS "${_path}")
      message(FATAL_ERROR "The compiler's runtime library ${dll} was not found")
    endif()
    install(FILES "${_path}" DESTINATION .)
  endforeach()
elseif(MSVC)
  set(CMAKE_INSTALL_SYSTEM_RUNTIME_DESTINATION .)
  include(InstallRequiredSystemLibraries)
endif()

# Licences: ours, the icons', and those of the SDK's libraries and the compiler's runtime.
install(FILES "${CMAKE_SOURCE_DIR}/app/ui/icons/LICENSE" DESTINATION licences RENAME Material-Symbols.txt)
if(ZENDARI_WINDOWS_SDK)
  install(DIRECTORY "${ZENDARI_WINDOWS_SDK}/share/licences/" DESTINATION licences)
endif()
