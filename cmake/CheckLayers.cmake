# Run by CTest: cmake -DSOURCE_DIR=... -DWORK_DIR=... -DGENERATOR=... -P CheckLayers.cmake
# Configures the project afresh, reads its link graph and fails when a headless layer (the
# core routines, the script engine, the engine) or one of its test programs reaches Qt's
# widget or GUI library, or when the engine includes its own interface layer.
cmake_minimum_required(VERSION 3.25)

file(REMOVE_RECURSE ${WORK_DIR})
execute_process(
  COMMAND ${CMAKE_COMMAND} -S ${SOURCE_DIR} -B ${WORK_DIR} -G ${GENERATOR}
          -DBUILD_TESTING=ON --graphviz=${WORK_DIR}/links.dot
  RESULT_VARIABLE configured OUTPUT_QUIET ERROR_VARIABLE errors)
if(NOT configured EQUAL 0)
  message(FATAL_ERROR "configuring for the link graph failed:\n${errors}")
endif()

# Edges are written as: "nodeA" -> "nodeB" ... // from -> to
file(STRINGS ${WORK_DIR}/links.dot lines REGEX "// .+ -> .+$")
set(targets)
foreach(line IN LISTS lines)
  string(REGEX REPLACE "^.*// (.+) -> (.+)$" "\\1;\\2" edge "${line}")
  list(GET edge 0 from)
  list(GET edge 1 to)
  string(MAKE_C_IDENTIFIER "${from}" key)
  list(APPEND links_${key} "${to}")
  list(APPEND targets "${from}")
endforeach()
list(REMOVE_DUPLICATES targets)

set(headless orvbase orvscript vtengine)
foreach(target IN LISTS targets)
  if(target MATCHES "^(base|script|script_libs|engine)_test_")
    list(APPEND headless ${target})
  endif()
endforeach()

set(failures)
foreach(start IN LISTS headless)
  if(NOT start IN_LIST targets)
    list(APPEND failures "${start}: not in the link graph")
    continue()
  endif()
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
  foreach(forbidden Qt6::Widgets Qt6::Gui)
    if(forbidden IN_LIST seen)
      list(APPEND failures "${start} reaches ${forbidden}")
    endif()
  endforeach()
endforeach()

file(GLOB engine_files ${SOURCE_DIR}/engine/*.cpp ${SOURCE_DIR}/engine/*.h)
foreach(file IN LISTS engine_files)
  file(STRINGS ${file} includes REGEX "#include \"engine/interfaces/")
  if(includes)
    list(APPEND failures "${file} includes the interface layer")
  endif()
endforeach()

file(REMOVE_RECURSE ${WORK_DIR})
if(failures)
  list(JOIN failures "\n  " text)
  message(FATAL_ERROR "layer check failed:\n  ${text}")
endif()
message(STATUS "layers: ${headless} reach neither Qt6::Widgets nor Qt6::Gui")
