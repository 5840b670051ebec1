# morvo_library(NAME FOLDER... [LINKS libs...])
# One static library from every .cpp and .h of the given folders (new files are picked up
# at the next build).
function(morvo_library name)
  cmake_parse_arguments(ARG "" "" "FOLDERS;LINKS" ${ARGN})
  set(sources)
  foreach(folder IN LISTS ARG_FOLDERS)
    file(GLOB found CONFIGURE_DEPENDS
         ${CMAKE_SOURCE_DIR}/${folder}/*.cpp ${CMAKE_SOURCE_DIR}/${folder}/*.h
         ${CMAKE_SOURCE_DIR}/${folder}/*.qrc)
    list(APPEND sources ${found})
  endforeach()
  add_library(${name} STATIC ${sources})
  target_include_directories(${name} PUBLIC ${CMAKE_SOURCE_DIR} ${CMAKE_BINARY_DIR}/generated)
  target_link_libraries(${name} PUBLIC ${ARG_LINKS})
endfunction()

# morvo_tests(FOLDER LINKS libs... [GUI])
# One test executable per tests/FOLDER/test_*.cpp, each registered with CTest test by test.
# GUI tests get a QApplication, the others a QCoreApplication; all run offscreen.
function(morvo_tests folder)
  cmake_parse_arguments(ARG "GUI" "" "LINKS" ${ARGN})
  file(GLOB tests CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/tests/${folder}/test_*.cpp)
  if(ARG_GUI)
    set(main morvo_testmain_gui)
  else()
    set(main morvo_testmain_core)
  endif()
  foreach(src IN LISTS tests)
    get_filename_component(stem ${src} NAME_WE)
    string(REPLACE "/" "_" prefix ${folder})
    set(exe ${prefix}_${stem})
    add_executable(${exe} ${src})
    target_link_libraries(${exe} PRIVATE ${main} ${ARG_LINKS})
    target_compile_definitions(${exe} PRIVATE
      MORVO_TEST_DATA="${CMAKE_SOURCE_DIR}/tests/${folder}/data")
    gtest_discover_tests(${exe}
      DISCOVERY_MODE PRE_TEST
      DISCOVERY_TIMEOUT 60
      PROPERTIES ENVIRONMENT "QT_QPA_PLATFORM=offscreen")
  endforeach()
endfunction()

# morvo_fuzz_target(NAME SOURCE LINKS libs...)
# One libFuzzer executable from a source beside the tests; only with FUZZ on.
function(morvo_fuzz_target name source)
  cmake_parse_arguments(ARG "" "" "LINKS" ${ARGN})
  add_executable(${name} ${CMAKE_SOURCE_DIR}/tests/${source})
  target_link_libraries(${name} PRIVATE ${ARG_LINKS})
  target_link_options(${name} PRIVATE -fsanitize=fuzzer)
endfunction()
