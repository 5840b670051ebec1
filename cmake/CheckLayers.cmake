# Run by CTest: cmake -DSOURCE_DIR=... -DWORK_DIR=... -DGENERATOR=... -P CheckLayers.cmake
# Configures the project afresh and reads its link graph (or reads LINK_GRAPH, a graph written
# before by CMake's --graphviz, and then configures nothing). It checks:
# - each library of the table below reaches, through its links, only what its row allows, so
#   the libraries depend one way: a link the other way, and so every cycle, fails;
# - each file of a library includes only files of that library or of those its row allows,
#   however the include is written (beside the file, from the source root, with "..");
# - every program and library of the project is headless except the widgets layer, the "OrvWin"
#   binding, the user interface and the test programs of those three: a headless one reaches
#   neither Qt's widget nor its GUI library.
cmake_minimum_required(VERSION 3.25)

# library | what it owns: folders with their subfolders, or a file name without its suffix
#         | what it may reach: our libraries below it and the Qt modules it uses
# A file belongs to the row with the longest matching part.
set(layers
  "orvbase        | base                 | Qt6::Core"
  "orvscript      | script               | orvbase Qt6::Core"
  "ap_orvlib      | scriptlib            | orvscript orvbase Qt6::Core"
  "orvgui         | gui                  | orvbase Qt6::Core Qt6::Gui Qt6::Widgets Qt6::Network"
  "ap_orvwin      | scriptlib/ap_OrvWin  | ap_orvlib orvscript orvbase orvgui
                                           Qt6::Core Qt6::Gui Qt6::Widgets Qt6::Network"
  "vtengine       | engine               | orvscript orvbase Qt6::Core"
  "aklan          | aklan                | orvbase Qt6::Core Qt6::Network"
  "rfc1006codec   | rfc1006/Rfc1006Codec | "
  "rfc1006        | rfc1006              | rfc1006codec"
  "vtinterfaces   | engine/interfaces    | vtengine orvscript orvbase aklan rfc1006 rfc1006codec
                                           Qt6::Core Qt6::Network"
  "vtui           | ui resources         | vtinterfaces vtengine aklan rfc1006 rfc1006codec orvscript
                                           orvbase ap_orvwin ap_orvlib orvgui
                                           Qt6::Core Qt6::Gui Qt6::Widgets Qt6::Network Qt6::PrintSupport"
  "MorvoVantrel   | ui/main              | vtui vtinterfaces vtengine aklan rfc1006 rfc1006codec
                                           orvscript orvbase ap_orvwin ap_orvlib orvgui
                                           Qt6::Core Qt6::Gui Qt6::Widgets Qt6::Network Qt6::PrintSupport")

set(with_widgets orvgui ap_orvwin vtui MorvoVantrel morvo_testmain_gui)
set(with_widgets_tests "^(gui|scriptlib|ui)_test_")

set(libraries)
set(owners)
set(checked)
foreach(row IN LISTS layers)
  string(REPLACE "|" ";" fields "${row}")
  list(GET fields 0 name)
  list(GET fields 1 owns)
  list(GET fields 2 reaches)
  string(STRIP "${name}" name)
  separate_arguments(owns UNIX_COMMAND "${owns}")
  separate_arguments(reaches UNIX_COMMAND "${reaches}")
  list(APPEND libraries ${name})
  set(may_reach_${name} ${reaches})
  foreach(part IN LISTS owns)
    list(APPEND owners "${part}=${name}")
  endforeach()
  list(APPEND checked ${name} ${reaches})
endforeach()
list(REMOVE_DUPLICATES checked)

if(LINK_GRAPH)
  set(graph ${LINK_GRAPH})
else()
  file(REMOVE_RECURSE ${WORK_DIR})
  execute_process(
    COMMAND ${CMAKE_COMMAND} -S ${SOURCE_DIR} -B ${WORK_DIR} -G ${GENERATOR}
            -DBUILD_TESTING=ON --graphviz=${WORK_DIR}/links.dot
    RESULT_VARIABLE configured OUTPUT_QUIET ERROR_VARIABLE errors)
  if(NOT configured EQUAL 0)
    message(FATAL_ERROR "configuring for the link graph failed:\n${errors}")
  endif()
  set(graph ${WORK_DIR}/links.dot)
endif()

# Nodes are written as: "nodeN" [ label = "name", shape = ... ]; edges as: ... // from -> to.
# The project's own targets are the named ones: imported targets have "::" or a path.
file(STRINGS ${graph} nodes REGEX "^ *\"node[0-9]+\" \\[ label = \"[^\"]+\"")
set(own)
foreach(line IN LISTS nodes)
  string(REGEX REPLACE "^.*label = \"([^\"]+)\".*$" "\\1" name "${line}")
  if(NOT name MATCHES "::|/")
    list(APPEND own ${name})
  endif()
endforeach()
list(REMOVE_DUPLICATES own)

file(STRINGS ${graph} lines REGEX "// .+ -> .+$")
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

# Links: every pair of the table, checked on what each library reaches.
foreach(library IN LISTS libraries)
  if(NOT library IN_LIST own)
    list(APPEND failures "${library}: not in the link graph")
    continue()
  endif()
  reach(${library})
  string(MAKE_C_IDENTIFIER "${library}" key)
  foreach(target IN LISTS reached_${key})
    if(target IN_LIST checked AND NOT target STREQUAL library AND NOT target IN_LIST may_reach_${library})
      list(APPEND failures "${library} reaches ${target}")
    endif()
  endforeach()
endforeach()

# Headless programs and libraries, the test programs among them.
set(headless)
foreach(target IN LISTS own)
  if(NOT target IN_LIST with_widgets AND NOT target MATCHES "${with_widgets_tests}")
    list(APPEND headless ${target})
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

# The library a file belongs to (by its path relative to the source root), in owner; empty when
# it belongs to none.
function(owner_of relative)
  set(found)
  set(found_length 0)
  foreach(entry IN LISTS owners)
    string(REGEX REPLACE "=.*$" "" part "${entry}")
    string(REGEX REPLACE "^.*=" "" name "${entry}")
    string(LENGTH "${part}" length)
    string(FIND "${relative}" "${part}/" at_folder)
    string(FIND "${relative}" "${part}." at_file)
    if((at_folder EQUAL 0 OR at_file EQUAL 0) AND length GREATER found_length)
      set(found ${name})
      set(found_length ${length})
    endif()
  endforeach()
  set(owner ${found} PARENT_SCOPE)
endfunction()

# Includes: an include is looked up beside the including file first, then from the source root.
file(REAL_PATH ${SOURCE_DIR} root)
set(sources)
foreach(entry IN LISTS owners)
  string(REGEX REPLACE "=.*$" "" part "${entry}")
  file(GLOB_RECURSE found ${root}/${part}/*.cpp ${root}/${part}/*.h)
  file(GLOB stem_found ${root}/${part}.cpp ${root}/${part}.h)
  list(APPEND sources ${found} ${stem_found})
endforeach()
list(REMOVE_DUPLICATES sources)
set(files_checked 0)
foreach(file IN LISTS sources)
  file(RELATIVE_PATH relative ${root} ${file})
  owner_of(${relative})
  set(from ${owner})
  math(EXPR files_checked "${files_checked} + 1")
  get_filename_component(dir ${file} DIRECTORY)
  file(STRINGS ${file} includes REGEX "^[ \t]*#[ \t]*include[ \t]*[\"<]")
  foreach(include IN LISTS includes)
    string(REGEX REPLACE "^[ \t]*#[ \t]*include[ \t]*[\"<]([^\">]+)[\">].*$" "\\1" name "${include}")
    foreach(base ${dir} ${root})
      if(EXISTS ${base}/${name} AND NOT IS_DIRECTORY ${base}/${name})
        file(REAL_PATH ${base}/${name} resolved)
        file(RELATIVE_PATH included ${root} ${resolved})
        owner_of(${included})
        if(NOT owner)
          list(APPEND failures "${relative} includes ${name}, a file of no library")
        elseif(NOT owner STREQUAL from AND NOT owner IN_LIST may_reach_${from})
          list(APPEND failures "${relative} (${from}) includes ${name} (${owner})")
        endif()
        break()
      endif()
    endforeach()
  endforeach()
endforeach()

if(NOT LINK_GRAPH)
  file(REMOVE_RECURSE ${WORK_DIR})
endif()
if(failures)
  list(JOIN failures "\n  " text)
  message(FATAL_ERROR "layer check failed:\n  ${text}")
endif()
list(LENGTH libraries library_count)
list(LENGTH headless headless_count)
message(STATUS "layers: ${library_count} libraries reach and ${files_checked} of their files include only "
               "what lies below them; ${headless_count} headless targets reach neither Qt6::Widgets nor Qt6::Gui")
