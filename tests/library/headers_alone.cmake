# Installs the library's development files into PREFIX (cmake --install of
# BUILD, component development) and compiles each installed header alone, as
# the first and only include of a C++11 file with every warning an error, so
# that each one includes what it needs. A header that names anything but the
# standard library and its own arviewer/ headers (an internal header, OpenGL,
# a window toolkit) fails too, as does one of the tree's headers left out.
#   cmake -DBUILD=... -DPREFIX=... -DCXX=... -DSOURCE=... -P headers_alone.cmake
cmake_minimum_required(VERSION 3.20)
file(REMOVE_RECURSE ${PREFIX})
execute_process(COMMAND ${CMAKE_COMMAND} --install ${BUILD} --prefix ${PREFIX} --component development
  RESULT_VARIABLE rc OUTPUT_QUIET)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "cmake --install --component development failed")
endif()

file(GLOB installed RELATIVE ${PREFIX}/include/arviewer ${PREFIX}/include/arviewer/*.h)
file(GLOB tree RELATIVE ${SOURCE}/include/arviewer ${SOURCE}/include/arviewer/*.h)
list(APPEND tree version.h)
foreach(h IN LISTS tree)
  if(NOT h IN_LIST installed)
    message(FATAL_ERROR "include/arviewer/${h} is not installed")
  endif()
endforeach()

set(failed "")
foreach(h IN LISTS installed)
  file(STRINGS ${PREFIX}/include/arviewer/${h} includes REGEX "^[ \t]*#[ \t]*include")
  foreach(line IN LISTS includes)
    if(line MATCHES "\"" AND NOT line MATCHES "\"arviewer/[a-z_]+\\.h\"")
      list(APPEND failed "${h}: ${line}")
    elseif(line MATCHES "<(GL|GLFW|X11|EGL)/")
      list(APPEND failed "${h}: ${line}")
    endif()
  endforeach()
  set(tu ${PREFIX}/alone_${h}.cpp)
  file(WRITE ${tu} "#include <arviewer/${h}>\n")
  execute_process(COMMAND ${CXX} -std=c++11 -Wall -Wextra -Wpedantic -Wshadow -Werror -fsyntax-only
                          -I${PREFIX}/include ${tu}
    RESULT_VARIABLE rc ERROR_VARIABLE err OUTPUT_VARIABLE out)
  if(NOT rc EQUAL 0)
    list(APPEND failed "${h} does not compile alone:\n${out}${err}")
  endif()
endforeach()
list(LENGTH installed count)
if(failed)
  string(REPLACE ";" "\n" failed "${failed}")
  message(FATAL_ERROR "${failed}")
endif()
message(STATUS "${count} headers compile alone")
