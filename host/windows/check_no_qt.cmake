# Fails when a file of the Windows host includes a Qt header: the host stays free of Qt.
foreach(file IN LISTS FILES)
  file(STRINGS "${file}" hits REGEX "^[ \t]*#[ \t]*include[ \t]*[<\"](Q[A-Za-z]|Qt|qt)")
  if(hits)
    message(FATAL_ERROR "${file} includes Qt, which the Windows host must not: ${hits}")
  endif()
endforeach()
file(TOUCH "${STAMP}")
