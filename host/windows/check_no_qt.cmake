# Fails when a file of a host includes a Qt header, or (given INCLUDES, a file listing the host target's
# include folders) when a Qt folder is on its include path: the hosts stay free of Qt.
foreach(file IN LISTS FILES)
  file(STRINGS "${file}" hits REGEX "^[ \t]*#[ \t]*include[ \t]*[<\"](Q[A-Za-z]|Qt|qt)")
  if(hits)
    message(FATAL_ERROR "${file} includes Qt, which the host must not: ${hits}")
  endif()
endforeach()
if(INCLUDES)
  file(READ "${INCLUDES}" folders)
  string(STRIP "${folders}" folders)
  foreach(folder IN LISTS folders)
    if(folder MATCHES "[Qq]t6|/Qt[A-Z]|qcoro|keychain")
      message(FATAL_ERROR "The host sees ${folder} on its include path, which includes Qt: a library it links "
                          "passes Qt on publicly")
    endif()
  endforeach()
endif()
file(TOUCH "${STAMP}")
