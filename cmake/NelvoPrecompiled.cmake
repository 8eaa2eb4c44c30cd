# Precompiled headers (NELVO_PCH): most of an unoptimised compile is reading the same Qt, QCoro
# and JSON headers again. One precompiled header is built for each kind of target whose compile
# must match it (library or program, the program's code or a test's), by a small owner target
# that sees every header of that kind, and every other target of the kind reuses it. clang
# accepts a precompiled header built with other Qt modules' macros than a source's, as long as no
# macro has two values, so a target that links fewer Qt modules reuses it too; gcc's precompiled headers are several times
# larger and save far less (a fifth of a compile, against half), so the option is on for clang.
if(CMAKE_CXX_COMPILER_ID STREQUAL "Clang")
  option(NELVO_PCH "Reuse one precompiled header per kind of target" ON)
else()
  option(NELVO_PCH "Reuse one precompiled header per kind of target" OFF)
endif()

function(_nelvo_collect_targets dir out)
  get_property(targets DIRECTORY ${dir} PROPERTY BUILDSYSTEM_TARGETS)
  get_property(subdirs DIRECTORY ${dir} PROPERTY SUBDIRECTORIES)
  foreach(sub IN LISTS subdirs)
    _nelvo_collect_targets(${sub} more)
    list(APPEND targets ${more})
  endforeach()
  set(${out} ${targets} PARENT_SCOPE)
endfunction()

# Every target of the project that compiles sources (no interface or custom targets).
function(_nelvo_compiled_targets out)
  _nelvo_collect_targets(${PROJECT_SOURCE_DIR} targets)
  set(compiled "")
  foreach(target IN LISTS targets)
    get_target_property(type ${target} TYPE)
    if(type MATCHES "^(EXECUTABLE|STATIC_LIBRARY|SHARED_LIBRARY|MODULE_LIBRARY|OBJECT_LIBRARY)$")
      list(APPEND compiled ${target})
    endif()
  endforeach()
  set(${out} ${compiled} PARENT_SCOPE)
endfunction()

# The owner of one kind: a target of that type and code kind that sees every header of the list.
function(_nelvo_pch_owner name type test_code)
  set(source ${CMAKE_BINARY_DIR}/nelvo_pch/${name}.cpp)
  if(type STREQUAL "EXECUTABLE")
    file(WRITE ${source} "int main() { return 0; }\n")
    add_executable(${name} EXCLUDE_FROM_ALL ${source})
  else()
    file(WRITE ${source} "void ${name}() {}\n")
    add_library(${name} STATIC EXCLUDE_FROM_ALL ${source})
  endif()
  set_target_properties(${name} PROPERTIES AUTOMOC OFF)
  target_link_libraries(${name} PRIVATE nelvo_settings Qt6::Widgets QCoro6::Core
                                        nlohmann_json::nlohmann_json)
  if(test_code)
    # QtTest's headers without its per-folder macros (QT_TESTCASE_BUILDDIR): a macro that the
    # header was built with must have the same value in every source that reuses it.
    target_include_directories(${name} SYSTEM PRIVATE
      $<TARGET_PROPERTY:Qt6::Test,INTERFACE_INCLUDE_DIRECTORIES>)
    nelvo_test_code(${name})
  endif()
  set(headers ${PROJECT_SOURCE_DIR}/cmake/precompiled.h)
  if(test_code AND type STREQUAL "EXECUTABLE" AND TARGET nelvo_test_support)
    # The world of a screen test and the waits of every test, which most test programs read:
    # parsed once here, not in each of them (about a quarter of a screen test's compile). Their
    # folders as the test support sees them, without its per-folder macros (above).
    target_include_directories(${name} SYSTEM PRIVATE
      $<TARGET_PROPERTY:nelvo_test_support,INCLUDE_DIRECTORIES>)
    list(APPEND headers ${PROJECT_SOURCE_DIR}/tests/support/screen_fixture.h
                        ${PROJECT_SOURCE_DIR}/tests/support/await.h)
  endif()
  target_precompile_headers(${name} PRIVATE ${headers})
endfunction()

# A header that every test of a folder reads and that is most of each one's compile (the screen
# tour of tests/app, half or more): precompiled once, over the shared header, into a header of
# the folder's own that its tests reuse in place of the shared one. Called at the end of the
# folder's list, when its tests are known; the owner links what they link (LIBS beside the test
# support), so that it compiles with their folders and macros. Without clang's system-header mark
# (CMAKE_PCH_PROLOGUE), which the shared header's Qt and library headers have anyway, a warning in
# the folder's header still shows, once, where its header is built.
function(nelvo_precompile_folder_header owner header)
  cmake_parse_arguments(P "" "" "LIBS" ${ARGN})
  if(NOT NELVO_PCH)
    return()
  endif()
  set(source ${CMAKE_CURRENT_BINARY_DIR}/${owner}.cpp)
  file(WRITE ${source} "int main() { return 0; }\n")
  add_executable(${owner} EXCLUDE_FROM_ALL ${source})
  set_target_properties(${owner} PROPERTIES AUTOMOC OFF)
  target_link_libraries(${owner} PRIVATE nelvo_settings nelvo_test_support Qt6::Test ${P_LIBS})
  nelvo_test_code(${owner})
  target_precompile_headers(${owner} PRIVATE ${PROJECT_SOURCE_DIR}/cmake/precompiled.h
                                             ${CMAKE_CURRENT_SOURCE_DIR}/${header})
  get_property(targets DIRECTORY PROPERTY BUILDSYSTEM_TARGETS)
  foreach(target IN LISTS targets)
    get_target_property(type ${target} TYPE)
    get_target_property(test_code ${target} NELVO_TEST_CODE)
    if(type STREQUAL "EXECUTABLE" AND test_code)
      set_target_properties(${target} PROPERTIES NELVO_PCH_OWNER ${owner})
    endif()
  endforeach()
  set(CMAKE_PCH_PROLOGUE "" PARENT_SCOPE)
endfunction()

function(nelvo_use_precompiled_headers)
  if(NOT NELVO_PCH)
    return()
  endif()
  if(CMAKE_CXX_COMPILER_ID STREQUAL "Clang")
    # The compiler cache files a header by its text, not by the time it was written.
    target_compile_options(nelvo_settings INTERFACE "SHELL:-Xclang -fno-pch-timestamp")
  endif()
  _nelvo_compiled_targets(targets)
  set(owners "")
  foreach(target IN LISTS targets)
    get_target_property(type ${target} TYPE)
    # A target without Qt compiles with other code-model flags than the owners' (no -fPIC).
    get_target_property(no_pch ${target} DISABLE_PRECOMPILE_HEADERS)
    if(no_pch)
      continue()
    endif()
    get_target_property(test_code ${target} NELVO_TEST_CODE)
    if(test_code AND type STREQUAL "EXECUTABLE")
      # Moc's output of a test program's own headers, which it seldom has: the test's source
      # includes its own. An empty file would read the whole precompiled header, a quarter of a
      # second, in every test program.
      get_target_property(automoc ${target} AUTOMOC)
      get_target_property(folder ${target} BINARY_DIR)
      if(automoc)
        set_source_files_properties(${folder}/${target}_autogen/mocs_compilation.cpp
          TARGET_DIRECTORY ${target} PROPERTIES SKIP_PRECOMPILE_HEADERS ON)
      endif()
    endif()
    get_target_property(folder_owner ${target} NELVO_PCH_OWNER)
    if(folder_owner)
      if(NOT target STREQUAL folder_owner)
        target_precompile_headers(${target} REUSE_FROM ${folder_owner})
      endif()
      continue()
    endif()
    if(type STREQUAL "EXECUTABLE")
      set(kind exe)
    else()
      set(kind lib)
    endif()
    if(test_code)
      set(owner nelvo_pch_${kind}_test)
    else()
      set(owner nelvo_pch_${kind})
    endif()
    if(NOT owner IN_LIST owners)
      list(APPEND owners ${owner})
      if(test_code)
        _nelvo_pch_owner(${owner} ${type} ON)
      else()
        _nelvo_pch_owner(${owner} ${type} OFF)
      endif()
    endif()
    target_precompile_headers(${target} REUSE_FROM ${owner})
  endforeach()
endfunction()
