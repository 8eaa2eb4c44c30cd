# Shared compile settings for every target of the project.
add_library(nelvo_settings INTERFACE)
target_compile_definitions(nelvo_settings INTERFACE
  QT_NO_CAST_FROM_ASCII QT_NO_URL_CAST_FROM_STRING QT_NO_CAST_TO_ASCII QT_NO_KEYWORDS)
target_compile_options(nelvo_settings INTERFACE -Wall -Wextra -Wno-unused-parameter)
if(NELVO_WERROR)
  target_compile_options(nelvo_settings INTERFACE -Werror)
endif()
# lld links the many test executables several times faster than the default linker.
option(NELVO_FAST_LINKER "Link with lld when it is installed" ON)
find_program(NELVO_LLD ld.lld)
if(NELVO_FAST_LINKER AND NELVO_LLD AND NOT CMAKE_CROSSCOMPILING)
  target_link_options(nelvo_settings INTERFACE -fuse-ld=lld)
endif()
if(NELVO_SANITIZE)
  # The program's code is checked for memory errors and undefined behaviour. A test's own code
  # (nelvo_test_code) for memory errors only: the undefined-behaviour checks are a third of the
  # compile time of the tests' glue, most of a cold CI build, and find their faults in the
  # program's code, which keeps them.
  set(test_code "$<BOOL:$<TARGET_PROPERTY:NELVO_TEST_CODE>>")
  target_compile_options(nelvo_settings INTERFACE
    "$<IF:${test_code},-fsanitize=address,-fsanitize=address$<COMMA>undefined>"
    -fno-omit-frame-pointer "$<$<NOT:${test_code}>:-fno-sanitize-recover=undefined>")
  target_link_options(nelvo_settings INTERFACE -fsanitize=address,undefined)
  if(CMAKE_CXX_COMPILER_ID STREQUAL "Clang")
    # clang 14 cannot emit its function-type check inside some coroutines ("cannot represent a
    # difference across sections"); gcc has no such check, so both compilers check the same.
    target_compile_options(nelvo_settings INTERFACE -fno-sanitize=function)
  endif()
endif()
if(NELVO_BUILD_FUZZ)
  # Coverage for the fuzzer in every library it links; the fuzz targets add the driver. clang 14
  # cannot emit its function-type check inside coroutines under the fuzzer's coverage either.
  target_compile_options(nelvo_settings INTERFACE -fsanitize=fuzzer-no-link -fno-sanitize=function)
endif()

# What a test process, and every process it starts, sees of the desktop's buses, whatever the
# machine runs: no session bus (a test that needs one brings its own) and no accessibility bus.
# Whether Qt's D-Bus thread wakes up in a program under test must not depend on the machine.
set(NELVO_TEST_BUS_ENVIRONMENT
  "DBUS_SESSION_BUS_ADDRESS=unix:path=/nonexistent/nelvo-test-bus" "AT_SPI_BUS_ADDRESS=")

# A test's own code is glue around the program's code: unoptimised it compiles in about 40 % less
# time, while the libraries under test keep the build's optimisation. The property also keeps
# the undefined-behaviour checks to the program's code (nelvo_settings).
function(nelvo_test_code target)
  if(NOT CMAKE_BUILD_TYPE STREQUAL "Debug")
    target_compile_options(${target} PRIVATE -O0)
  endif()
  set_target_properties(${target} PROPERTIES NELVO_TEST_CODE ON)
endfunction()

# nelvo_add_test(NAME SOURCES a.cpp b.cpp LIBS x y [TIMEOUT s] [LABELS l])
# One QtTest executable, run headless.
function(nelvo_add_test name)
  cmake_parse_arguments(T "" "TIMEOUT" "SOURCES;LIBS;LABELS" ${ARGN})
  add_executable(${name} ${T_SOURCES})
  target_link_libraries(${name} PRIVATE nelvo_settings nelvo_test_support Qt6::Test ${T_LIBS})
  nelvo_test_code(${name})
  add_test(NAME ${name} COMMAND ${name})
  if(NOT T_TIMEOUT)
    set(T_TIMEOUT 120)
  endif()
  set(env "QT_QPA_PLATFORM=offscreen"
          "NELVO_TEST_MODE=1"
          "ASAN_OPTIONS=detect_leaks=1:abort_on_error=0"
          "LSAN_OPTIONS=suppressions=${PROJECT_SOURCE_DIR}/cmake/lsan.supp:print_suppressions=0"
          "UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1"
          ${NELVO_TEST_BUS_ENVIRONMENT})
  # A test given a longer deadline is a long one: its cost makes a parallel run start it first,
  # so that it does not run on alone after every short one has ended.
  set_tests_properties(${name} PROPERTIES TIMEOUT ${T_TIMEOUT} COST ${T_TIMEOUT} ENVIRONMENT "${env}")
  if(T_LABELS)
    set_tests_properties(${name} PROPERTIES LABELS "${T_LABELS}")
  endif()
endfunction()
