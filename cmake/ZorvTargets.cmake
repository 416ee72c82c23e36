# Shared compile settings and helpers for every target of the tree.

add_library(zorv_warnings INTERFACE)
target_compile_options(zorv_warnings INTERFACE
  -Wall -Wextra -Wshadow -Wconversion -Wsign-conversion -Wnon-virtual-dtor -Wpedantic
  # g++ 12 reports impossible overlaps inside std::string concatenation at -O2 (a known
  # false positive of that compiler); nothing of ours can trigger it.
  $<$<CXX_COMPILER_ID:GNU>:-Wno-restrict>)

# zorv_core_library(NAME SOURCES... [DEPS ...]): a library of the Qt-free core.
function(zorv_core_library name)
  cmake_parse_arguments(A "" "" "SOURCES;DEPS" ${ARGN})
  add_library(${name} STATIC ${A_SOURCES})
  target_include_directories(${name} PUBLIC ${PROJECT_SOURCE_DIR}/src)
  target_link_libraries(${name} PUBLIC ${A_DEPS} PRIVATE zorv_warnings)
endfunction()

# zorv_ui_library(NAME SOURCES... [DEPS ...]): windows of one subsystem (Qt Widgets).
function(zorv_ui_library name)
  cmake_parse_arguments(A "" "" "SOURCES;DEPS" ${ARGN})
  add_library(${name} STATIC ${A_SOURCES})
  target_include_directories(${name} PUBLIC ${PROJECT_SOURCE_DIR}/src)
  target_link_libraries(${name} PUBLIC ${A_DEPS} Qt6::Widgets PRIVATE zorv_warnings)
  set_target_properties(${name} PROPERTIES AUTOMOC ON)
endfunction()

# zorv_test(NAME SOURCES... [DEPS ...] [GUI] [LOCK name]): one GoogleTest program; each test
# case becomes its own CTest test. GUI tests run on the offscreen platform. Tests that share a
# LOCK never run at the same time: ./test runs them in parallel under one session bus, where
# two tests owning the same well-known name would answer each other's calls.
function(zorv_test name)
  cmake_parse_arguments(A "GUI" "LOCK" "SOURCES;DEPS" ${ARGN})
  add_executable(${name} ${A_SOURCES})
  target_include_directories(${name} PRIVATE ${PROJECT_SOURCE_DIR}/tests)
  target_link_libraries(${name} PRIVATE ${A_DEPS} zorv_testsupport GTest::gtest GTest::gmock zorv_warnings)
  set(props ENVIRONMENT "ZORV_TEST_OUT=${PROJECT_BINARY_DIR}/test-output")
  if(A_GUI)
    target_link_libraries(${name} PRIVATE zorv_guitest_main Qt6::Widgets Qt6::Test)
    set_target_properties(${name} PROPERTIES AUTOMOC ON)
    # gui_test_main selects the offscreen platform when none is set.
  else()
    target_link_libraries(${name} PRIVATE GTest::gtest_main)
  endif()
  if(A_LOCK)
    list(APPEND props RESOURCE_LOCK ${A_LOCK})
  endif()
  gtest_discover_tests(${name} DISCOVERY_TIMEOUT 120 PROPERTIES ${props})
endfunction()

# zorv_fuzz(NAME SOURCE DEPS...): one libFuzzer target.
function(zorv_fuzz name source)
  add_executable(${name} ${source})
  target_link_libraries(${name} PRIVATE ${ARGN})
  target_link_options(${name} PRIVATE -fsanitize=fuzzer)
endfunction()

# zorv_bench(NAME SOURCES... DEPS ...): one Google Benchmark program.
function(zorv_bench name)
  cmake_parse_arguments(A "" "" "SOURCES;DEPS" ${ARGN})
  add_executable(${name} ${A_SOURCES})
  target_link_libraries(${name} PRIVATE ${A_DEPS} benchmark::benchmark benchmark::benchmark_main zorv_warnings)
  target_include_directories(${name} PRIVATE ${PROJECT_SOURCE_DIR}/bench)
endfunction()

# Adds every immediate subfolder that has a CMakeLists.txt, in a fixed order:
# the core folders first, so later folders can link to them.
function(zorv_add_subfolders)
  set(order support platform dsp packets stim settings channels basic sim hardware tracker device acquisition units bpf export convert companions recording display ep script links station scope automation app)
  file(GLOB children RELATIVE ${CMAKE_CURRENT_SOURCE_DIR} ${CMAKE_CURRENT_SOURCE_DIR}/*)
  foreach(d IN LISTS order)
    if(EXISTS ${CMAKE_CURRENT_SOURCE_DIR}/${d}/CMakeLists.txt)
      add_subdirectory(${d})
    endif()
  endforeach()
  foreach(d IN LISTS children)
    list(FIND order ${d} known)
    if(known EQUAL -1 AND EXISTS ${CMAKE_CURRENT_SOURCE_DIR}/${d}/CMakeLists.txt)
      add_subdirectory(${d})
    endif()
  endforeach()
endfunction()
