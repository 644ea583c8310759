# The layers of the application include only what is below them. Run as a script (cmake -P) over one
# layer's files:
#   LAYER      the layer's name, for the message ("core")
#   FILES      its source files, or FILE_LIST: a file naming them, one a line
#   FOLDERS    folders of app/ it must not include from, separated by commas ("ui,bridge"): #include "ui/..."
#              fails
#   QT_HEADERS a file listing the Qt modules it must not use, one line each: the module's folder name
#              (QtWidgets) and the names of its headers, separated by spaces (QtWidgets QWidget qwidget.h ...)
#   STAMP      touched when every file passes
# A file fails on #include "<folder>/...", #include <QtWidgets/...>, #include <QtWidgets> and on the
# module's own header names (#include <QWidget>, <qwidget.h>).
cmake_minimum_required(VERSION 3.25)
set(_forbidden_modules "")
if(QT_HEADERS)
  file(STRINGS "${QT_HEADERS}" _modules)
  foreach(_module_line IN LISTS _modules)
    string(REPLACE " " ";" _names "${_module_line}")
    list(POP_FRONT _names _module)
    list(APPEND _forbidden_modules "${_module}")
    set(_headers_of_${_module} ${_names})
  endforeach()
endif()

string(REPLACE "," ";" FOLDERS "${FOLDERS}")
if(FILE_LIST)
  file(STRINGS "${FILE_LIST}" FILES)
endif()
foreach(_file IN LISTS FILES)
  file(STRINGS "${_file}" _includes REGEX "^[ \t]*#[ \t]*include[ \t]*[<\"]")
  foreach(_line IN LISTS _includes)
    if(NOT _line MATCHES "[<\"]([^>\"]+)[>\"]")
      continue()
    endif()
    set(_header "${CMAKE_MATCH_1}")
    foreach(_folder IN LISTS FOLDERS)
      if(_header MATCHES "^${_folder}/")
        # Indented, so that CMake prints the line unbroken.
        message(FATAL_ERROR "A wrong include in the ${LAYER} layer:\n"
                            "  ${_file}: the ${LAYER} layer includes ${_header}, from the ${_folder} layer above it")
      endif()
    endforeach()
    foreach(_module IN LISTS _forbidden_modules)
      if(_header MATCHES "^${_module}(/|$)" OR _header IN_LIST _headers_of_${_module})
        message(FATAL_ERROR "A wrong include in the ${LAYER} layer:\n"
                            "  ${_file}: the ${LAYER} layer includes ${_header}, from ${_module}, which it must not use")
      endif()
    endforeach()
  endforeach()
endforeach()
file(TOUCH "${STAMP}")
