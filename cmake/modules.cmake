# klv_test_code(TARGET): TARGET holds only tests' own code, built to build
# quickly rather than to run fast: -Og and line tables only (enough for a
# failure's backtrace) take a third of the time of -O2 with full debug
# information. The code under test keeps the build's own settings.
function(klv_test_code target)
  target_compile_options(${target} PRIVATE -Og -g1)
endfunction()

# klv_module(NAME [PROGRAM PROGRAM_NAME] [PARTS FOLDER...]) sets up the module
# in the calling folder, whose listing is its content, together with that of
# each PARTS subfolder (a part the module keeps apart, built into it all the
# same):
#  - NAME, a static library of the folders' *.cpp files but their tests and
#    the main.cpp, with the project root on its include path;
#  - PROGRAM_NAME, the program of main.cpp linked with NAME, written at the top
#    of the build tree (a folder with a main.cpp must name its program);
#  - NAME_tests, when the folders have *_test.cpp files and tests are on: one
#    test executable of them linked with NAME and GoogleTest, registered with
#    CTest test by test, and built by build_tests only.
# Further links and settings follow the call, on the targets it made.
function(klv_module name)
  cmake_parse_arguments(PARSE_ARGV 1 arg "" "PROGRAM" "PARTS")
  if(arg_UNPARSED_ARGUMENTS)
    message(FATAL_ERROR "klv_module(${name}): unknown arguments ${arg_UNPARSED_ARGUMENTS}")
  endif()
  set(dir ${CMAKE_CURRENT_SOURCE_DIR})
  if(EXISTS ${dir}/main.cpp AND NOT arg_PROGRAM)
    message(FATAL_ERROR "klv_module(${name}): ${dir} has a main.cpp; name its program with PROGRAM")
  endif()

  set(folders ${dir})
  foreach(part IN LISTS arg_PARTS)
    list(APPEND folders ${dir}/${part})
  endforeach()
  list(TRANSFORM folders APPEND /*.cpp OUTPUT_VARIABLE source_globs)
  file(GLOB sources CONFIGURE_DEPENDS ${source_globs})
  list(FILTER sources EXCLUDE REGEX "(_test|/main)\\.cpp$")
  if(NOT sources)
    set(sources ${PROJECT_SOURCE_DIR}/cmake/empty.cpp)
  endif()
  add_library(${name} STATIC ${sources})
  target_include_directories(${name} PUBLIC ${PROJECT_SOURCE_DIR})

  if(arg_PROGRAM)
    add_executable(${arg_PROGRAM} ${dir}/main.cpp)
    target_link_libraries(${arg_PROGRAM} PRIVATE ${name})
    set_target_properties(${arg_PROGRAM} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR})
  endif()

  if(KLV_BUILD_TESTS)
    list(TRANSFORM folders APPEND /*_test.cpp OUTPUT_VARIABLE test_globs)
    file(GLOB tests CONFIGURE_DEPENDS ${test_globs})
    if(tests)
      add_executable(${name}_tests EXCLUDE_FROM_ALL ${tests})
      klv_test_code(${name}_tests)
      add_dependencies(build_tests ${name}_tests)
      target_link_libraries(${name}_tests PRIVATE ${name} GTest::gtest_main GTest::gmock)
      # Tests that read files of the source tree (test data beside it) find them from here.
      target_compile_definitions(${name}_tests PRIVATE KLV_SOURCE_DIR="${PROJECT_SOURCE_DIR}")
      gtest_discover_tests(${name}_tests DISCOVERY_MODE PRE_TEST)
    endif()
  endif()
endfunction()
