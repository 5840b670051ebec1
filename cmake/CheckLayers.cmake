# Run by CTest: cmake -DSOURCE_DIR=... -DWORK_DIR=... -DGENERATOR=... -P CheckLayers.cmake
# Configures the project afresh and reads its link graph. Every library and program of the
# project is headless except the widgets layer, the "OrvWin" binding, the user interface and
# the test programs of those three (with the GUI test main): a headless one must reach neither
# Qt's widget nor its GUI library. The engine links no script binding, and no engine file
# includes the interface layer, however the include is written.
cmake_minimum_required(VERSION 3.25)

set(with_widgets orvgui ap_orvwin vtui MorvoVantrel morvo_testmain_gui)
set(with_widgets_tests "^(gui|scriptlib|ui)_test_")
set(bindings ap_orvlib ap_orvwin)

file(REMOVE_RECURSE ${WORK_DIR})
execute_process(
  COMMAND ${CMAKE_COMMAND} -S ${SOURCE_DIR} -B ${WORK_DIR} -G ${GENERATOR}
          -DBUILD_TESTING=ON --graphviz=${WORK_DIR}/links.dot
  RESULT_VARIABLE configured OUTPUT_QUIET ERROR_VARIABLE errors)
if(NOT configured EQUAL 0)
  message(FATAL_ERROR "configuring for the link graph failed:\n${errors}")
endif()

# Nodes are written as: "nodeN" [ label = "name", shape = ... ]; edges as: ... // from -> to.
# The project's own targets are the named ones: imported targets have "::" or a path.
file(STRINGS ${WORK_DIR}/links.dot nodes REGEX "^ *\"node[0-9]+\" \\[ label = \"[^\"]+\"")
set(own)
foreach(line IN LISTS nodes)
  string(REGEX REPLACE "^.*label = \"([^\"]+)\".*$" "\\1" name "${line}")
  if(NOT name MATCHES "::|/")
    list(APPEND own ${name})
  endif()
endforeach()
list(REMOVE_DUPLICATES own)

file(STRINGS ${WORK_DIR}/links.dot lines REGEX "// .+ -> .+$")
foreach(line IN LISTS lines)
  string(REGEX REPLACE "^.*// (.+) -> (.+)$" "\\1;\\2" edge "${line}")
  list(GET edge 0 from)
  list(GET edge 1 to)
  string(MAKE_C_IDENTIFIER "${from}" key)
  list(APPEND links_${key} "${to}")
endforeach()

# Everything start reaches through its links, in reached_<start>.
function(reach start)
  set(seen ${start})
  set(queue ${start})
  while(queue)
    list(POP_FRONT queue node)
    string(MAKE_C_IDENTIFIER "${node}" key)
    foreach(next IN LISTS links_${key})
      if(NOT next IN_LIST seen)
        list(APPEND seen ${next})
        list(APPEND queue ${next})
      endif()
    endforeach()
  endwhile()
  string(MAKE_C_IDENTIFIER "${start}" key)
  set(reached_${key} ${seen} PARENT_SCOPE)
endfunction()

set(failures)
set(headless)
foreach(target IN LISTS own)
  if(NOT target IN_LIST with_widgets AND NOT target MATCHES "${with_widgets_tests}")
    list(APPEND headless ${target})
  endif()
endforeach()
foreach(required orvbase orvscript vtengine vtinterfaces aklan ap_orvlib)
  if(NOT required IN_LIST headless)
    list(APPEND failures "${required}: not in the link graph")
  endif()
endforeach()

foreach(start IN LISTS headless)
  reach(${start})
  string(MAKE_C_IDENTIFIER "${start}" key)
  foreach(forbidden Qt6::Widgets Qt6::Gui)
    if(forbidden IN_LIST reached_${key})
      list(APPEND failures "${start} reaches ${forbidden}")
    endif()
  endforeach()
endforeach()

reach(vtengine)
foreach(binding IN LISTS bindings)
  if(binding IN_LIST reached_vtengine)
    list(APPEND failures "vtengine reaches the binding ${binding}")
  endif()
endforeach()

# An include is looked up beside the including file first, then from the source root.
file(GLOB engine_files ${SOURCE_DIR}/engine/*.cpp ${SOURCE_DIR}/engine/*.h)
file(REAL_PATH ${SOURCE_DIR}/engine/interfaces interfaces_dir)
foreach(file IN LISTS engine_files)
  get_filename_component(dir ${file} DIRECTORY)
  file(STRINGS ${file} includes REGEX "^[ \t]*#[ \t]*include[ \t]*[\"<]")
  foreach(include IN LISTS includes)
    string(REGEX REPLACE "^[ \t]*#[ \t]*include[ \t]*[\"<]([^\">]+)[\">].*$" "\\1" name "${include}")
    foreach(base ${dir} ${SOURCE_DIR})
      if(EXISTS ${base}/${name})
        file(REAL_PATH ${base}/${name} resolved)
        string(FIND "${resolved}" "${interfaces_dir}/" at)
        if(at EQUAL 0)
          list(APPEND failures "${file} includes the interface layer (${name})")
        endif()
        break()
      endif()
    endforeach()
  endforeach()
endforeach()

file(REMOVE_RECURSE ${WORK_DIR})
if(failures)
  list(JOIN failures "\n  " text)
  message(FATAL_ERROR "layer check failed:\n  ${text}")
endif()
message(STATUS "layers: ${headless} reach neither Qt6::Widgets nor Qt6::Gui; vtengine reaches no binding")
