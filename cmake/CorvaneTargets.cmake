# Helpers that turn a folder of sources into targets, so that adding a file
# needs no edit of any CMakeLists.txt.

# corvane_glob(<var> <pattern>...) - sorted, re-globbed on every build.
function(corvane_glob var)
  file(GLOB found CONFIGURE_DEPENDS ${ARGN})
  list(SORT found)
  set(${var} ${found} PARENT_SCOPE)
endfunction()

# corvane_program(<name> SOURCES ... LIBS ...) - a program placed beside cfg/.
# What is installed is listed in CorvanePackaging.cmake; lab tools are not.
function(corvane_program name)
  cmake_parse_arguments(P "" "" "SOURCES;LIBS" ${ARGN})
  add_executable(${name} ${P_SOURCES})
  target_link_libraries(${name} PRIVATE ${P_LIBS} corvane_warnings)
  set_target_properties(${name} PROPERTIES RUNTIME_OUTPUT_DIRECTORY "${CORVANE_PROGRAM_DIR}")
endfunction()

# corvane_gtest_folder(<folder> LIBS ... LABEL ...) - one executable per *_test.cpp.
function(corvane_gtest_folder folder)
  cmake_parse_arguments(T "" "LABEL" "LIBS" ${ARGN})
  corvane_glob(srcs "${folder}/*_test.cpp")
  foreach(src IN LISTS srcs)
    get_filename_component(name "${src}" NAME_WE)
    add_executable(${name} "${src}")
    target_link_libraries(${name} PRIVATE ${T_LIBS} GTest::gtest_main GTest::gmock corvane_warnings)
    # NO_PRETTY_VALUES: test names carry the case name, not a dump of its bytes.
    gtest_discover_tests(${name} DISCOVERY_MODE PRE_TEST NO_PRETTY_VALUES
      PROPERTIES LABELS "${T_LABEL}" ENVIRONMENT "CORVANE_SOURCE_DIR=${PROJECT_SOURCE_DIR}")
  endforeach()
endfunction()
