# One static library per folder under src/: parlavo_module(NAME DEPS ...) compiles the
# folder's .cpp files (and those of its detail/ folder) into parlavo_NAME. The global property
# PARLAVO_MODULE_TARGETS lists them all. A library compiles as one unity file: its files include
# the same heavy headers (Asio, Beast, JSON) and instantiate the same templates, which one file
# parses and generates once. So the names a file keeps to itself (its unnamed namespace) are
# unique within its library.
function(parlavo_module name)
  cmake_parse_arguments(ARG "" "" "DEPS" ${ARGN})
  file(GLOB sources CONFIGURE_DEPENDS
       ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp ${CMAKE_CURRENT_SOURCE_DIR}/detail/*.cpp)
  add_library(parlavo_${name} STATIC ${sources})
  set_target_properties(parlavo_${name} PROPERTIES UNITY_BUILD ON UNITY_BUILD_BATCH_SIZE 0)
  target_include_directories(parlavo_${name} PUBLIC ${CMAKE_SOURCE_DIR}/src)
  target_link_libraries(parlavo_${name} PUBLIC ${ARG_DEPS})
  set_property(GLOBAL APPEND PROPERTY PARLAVO_MODULE_TARGETS parlavo_${name})
endfunction()

# One test program per folder under tests/: parlavo_test(NAME LABELS ... DEPS ...)
# compiles the folder's .cpp files with the shared test support and the product's deployment
# values and registers it with CTest under the given labels. TIMEOUT defaults to 300 s.
function(parlavo_test name)
  cmake_parse_arguments(ARG "" "TIMEOUT" "LABELS;DEPS" ${ARGN})
  file(GLOB sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp)
  add_executable(${name} ${sources})
  target_link_libraries(${name} PRIVATE parlavo_test_support parlavo_deployment_product ${ARG_DEPS})
  if(NOT ARG_TIMEOUT)
    set(ARG_TIMEOUT 300)
  endif()
  add_test(NAME ${name} COMMAND ${name} --gtest_brief=1)
  set_tests_properties(${name} PROPERTIES LABELS "${ARG_LABELS}" TIMEOUT ${ARG_TIMEOUT})
  if("threads" IN_LIST ARG_LABELS)
    parlavo_threaded_test(${name})
  endif()
endfunction()

# The programs behind the CTest entries labelled threads, which the ThreadSanitizer build runs:
# the target threaded_tests builds them alone. A program whose threaded entry is added by hand
# registers here too.
function(parlavo_threaded_test target)
  set_property(GLOBAL APPEND PROPERTY PARLAVO_THREADED_TEST_TARGETS ${target})
endfunction()
