# mox_module(<folder> SOURCES ... [DEPS ...])
# Declares the static library mox_<folder>. Public headers sit at the top of the folder and
# are included as "<folder>/<header>.h" from the repository root; private ones in detail/.
function(mox_module name)
  cmake_parse_arguments(ARG "" "" "SOURCES;DEPS" ${ARGN})
  add_library(mox_${name} STATIC ${ARG_SOURCES})
  target_include_directories(mox_${name} PUBLIC "${PROJECT_SOURCE_DIR}")
  target_link_libraries(mox_${name} PUBLIC ${ARG_DEPS})
endfunction()

# mox_test(<name> SOURCES ... DEPS ... [GL] [LABELS ...] [RESOURCE_LOCK ...])
# One GoogleTest executable registered with ctest. GL tests run with the context pinned to
# OpenGL ES 2.0 so that no ES3-only call slips in.
function(mox_test name)
  cmake_parse_arguments(ARG "GL" "" "SOURCES;DEPS;LABELS;RESOURCE_LOCK" ${ARGN})
  if(ARG_GL AND NOT MOX_GL_TESTS)
    return()
  endif()
  add_executable(${name} ${ARG_SOURCES})
  target_link_libraries(${name} PRIVATE ${ARG_DEPS} GTest::gtest GTest::gtest_main GTest::gmock)
  target_compile_definitions(${name} PRIVATE
    MOX_SOURCE_DIR="${PROJECT_SOURCE_DIR}" MOX_TEST_OUTPUT_DIR="${CMAKE_BINARY_DIR}/test-output/${name}")
  set(env "MOX_TEST_OUTPUT_DIR=${CMAKE_BINARY_DIR}/test-output/${name}")
  if(ARG_GL)
    list(APPEND env "MESA_GLES_VERSION_OVERRIDE=2.0")
    list(APPEND ARG_LABELS gl)
  endif()
  # gtest_discover_tests cannot pass list-valued properties (its PROPERTIES are flattened into
  # name/value pairs, so a second environment entry shifts every later pair). The properties
  # are set instead by a file that ctest includes after the discovered test list.
  gtest_discover_tests(${name} DISCOVERY_TIMEOUT 60 TEST_LIST ${name}_TESTS)
  set(props "ENVIRONMENT [==[${env}]==]")
  if(ARG_LABELS)
    string(APPEND props " LABELS [==[${ARG_LABELS}]==]")
  endif()
  if(ARG_RESOURCE_LOCK)
    string(APPEND props " RESOURCE_LOCK [==[${ARG_RESOURCE_LOCK}]==]")
  endif()
  set(props_file "${CMAKE_CURRENT_BINARY_DIR}/${name}_properties.cmake")
  file(WRITE "${props_file}"
    "if(${name}_TESTS)\n  set_tests_properties(\${${name}_TESTS} PROPERTIES ${props})\nendif()\n")
  set_property(DIRECTORY APPEND PROPERTY TEST_INCLUDE_FILES "${props_file}")
endfunction()
