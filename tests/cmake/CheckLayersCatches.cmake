# Run by CTest: cmake -DSOURCE_DIR=... -DWORK_DIR=... -DGENERATOR=... -P CheckLayersCatches.cmake
# Shows that the layer check fails on links and includes against the layers, one deliberate
# violation at a time: a link is added to the project's real link graph as CMake writes it, an
# include is a small tree of files. The project itself passes.
cmake_minimum_required(VERSION 3.25)

set(check ${SOURCE_DIR}/cmake/CheckLayers.cmake)
file(REMOVE_RECURSE ${WORK_DIR})
execute_process(
  COMMAND ${CMAKE_COMMAND} -S ${SOURCE_DIR} -B ${WORK_DIR}/project -G ${GENERATOR}
          -DBUILD_TESTING=ON --graphviz=${WORK_DIR}/links.dot
  RESULT_VARIABLE configured OUTPUT_QUIET ERROR_VARIABLE errors)
if(NOT configured EQUAL 0)
  message(FATAL_ERROR "configuring for the link graph failed:\n${errors}")
endif()

set(failures)

# Runs the check on Graph and Tree; Expected empty: it must pass, else it must fail saying that.
function(expect what graph tree expected)
  execute_process(COMMAND ${CMAKE_COMMAND} -DSOURCE_DIR=${tree} -DLINK_GRAPH=${graph} -P ${check}
                  RESULT_VARIABLE result OUTPUT_VARIABLE output ERROR_VARIABLE output)
  if(expected STREQUAL "")
    if(NOT result EQUAL 0)
      set(failures ${failures} "${what}: failed\n${output}" PARENT_SCOPE)
    endif()
  else()
    string(FIND "${output}" "${expected}" at)
    if(result EQUAL 0 OR at EQUAL -1)
      set(failures ${failures} "${what}: not caught as \"${expected}\" (result ${result})\n${output}"
          PARENT_SCOPE)
    endif()
  endif()
endfunction()

expect("the project" ${WORK_DIR}/links.dot ${SOURCE_DIR} "")

# Links: from -> to, added to the graph; no sources to read.
file(MAKE_DIRECTORY ${WORK_DIR}/empty)
set(links
  "vtengine vtinterfaces"  # a cycle
  "orvbase orvscript"
  "aklan vtengine"
  "vtinterfaces ap_orvlib"
  "vtengine ap_orvlib"
  "vtengine orvgui"
  "orvscript vtengine"
  "orvgui orvscript"
  "rfc1006 orvbase"
  "ap_orvlib vtengine")
file(READ ${WORK_DIR}/links.dot graph)
foreach(link IN LISTS links)
  separate_arguments(link UNIX_COMMAND "${link}")
  list(GET link 0 from)
  list(GET link 1 to)
  string(REGEX REPLACE "}[ \n]*$" "    \"nodeX\" -> \"nodeY\"  // ${from} -> ${to}\n}\n" violating "${graph}")
  file(WRITE ${WORK_DIR}/violating.dot "${violating}")
  expect("${from} linking ${to}" ${WORK_DIR}/violating.dot ${WORK_DIR}/empty "${from} reaches ${to}")
endforeach()

# Includes: the including file | its include line | the file included | their libraries.
set(includes
  "script/Vm.cpp           | engine/VTTask.h              | engine/VTTask.h              | orvscript vtengine"
  "engine/shapes/Shape.h   | ../interfaces/VTSocket.h     | engine/interfaces/VTSocket.h | vtengine vtinterfaces"
  "engine/VTApp.cpp        | engine/interfaces/VTSocket.h | engine/interfaces/VTSocket.h | vtengine vtinterfaces"
  "engine/VTApp.cpp        | interfaces/VTSocket.h        | engine/interfaces/VTSocket.h | vtengine vtinterfaces"
  "base/Paths.cpp          | gui/OrvMsg.h                 | gui/OrvMsg.h                 | orvbase orvgui"
  "aklan/Link.cpp          | engine/VTTask.h              | engine/VTTask.h              | aklan vtengine"
  "rfc1006/Engine.cpp      | base/OrvLib.h                | base/OrvLib.h                | rfc1006 orvbase"
  "gui/OrvWin.cpp          | scriptlib/ap_OrvWin.h        | scriptlib/ap_OrvWin.h        | orvgui ap_orvwin"
  "scriptlib/ap_OrvLib.cpp | ap_OrvWin.h                  | scriptlib/ap_OrvWin.h        | ap_orvlib ap_orvwin")
foreach(case IN LISTS includes)
  string(REPLACE "|" ";" fields "${case}")
  list(TRANSFORM fields STRIP)
  list(GET fields 0 from)
  list(GET fields 1 line)
  list(GET fields 2 included)
  list(GET fields 3 libraries)
  separate_arguments(libraries UNIX_COMMAND "${libraries}")
  list(GET libraries 0 from_library)
  list(GET libraries 1 to_library)
  set(tree ${WORK_DIR}/tree)
  file(REMOVE_RECURSE ${tree})
  file(WRITE ${tree}/${included} "")
  file(WRITE ${tree}/${from} "#include <QString>\n#include \"${line}\"\n")
  expect("${from} including ${line}" ${WORK_DIR}/links.dot ${tree}
         "${from} (${from_library}) includes ${line} (${to_library})")
endforeach()

file(REMOVE_RECURSE ${WORK_DIR})
if(failures)
  list(JOIN failures "\n" text)
  message(FATAL_ERROR "${text}")
endif()
list(LENGTH links link_count)
list(LENGTH includes include_count)
message(STATUS "the layer check caught ${link_count} links and ${include_count} includes against the layers")
