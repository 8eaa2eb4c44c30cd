# A test's own code is run through moc without the system's headers (cmake/moc_own_headers.sh.in):
# most of the time AUTOMOC takes in a cold build is moc reading Qt's and the standard library's
# headers again for every test executable. The program's code keeps Qt's moc as it is, since
# what moc writes for it depends on the types those headers declare.
# NELVO_MOC_OWN_HEADERS=OFF runs Qt's moc for the tests too, to compare what the two write.
option(NELVO_MOC_OWN_HEADERS "Run moc over the tests' code with the project's include folders only" ON)

function(nelvo_use_own_headers_moc)
  if(NOT NELVO_MOC_OWN_HEADERS OR CMAKE_HOST_WIN32)
    return()
  endif()
  get_target_property(NELVO_REAL_MOC Qt6::moc IMPORTED_LOCATION)
  if(NOT NELVO_REAL_MOC)
    get_target_property(configs Qt6::moc IMPORTED_CONFIGURATIONS)
    list(GET configs 0 config)
    get_target_property(NELVO_REAL_MOC Qt6::moc IMPORTED_LOCATION_${config})
  endif()
  get_target_property(core_includes Qt6::Core INTERFACE_INCLUDE_DIRECTORIES)
  find_path(NELVO_QT_CORE_HEADERS qsystemdetection.h PATHS ${core_includes} PATH_SUFFIXES QtCore
            NO_DEFAULT_PATH REQUIRED)
  set(wrapper ${CMAKE_BINARY_DIR}/nelvo_moc/moc)
  configure_file(${PROJECT_SOURCE_DIR}/cmake/moc_own_headers.sh.in ${wrapper} @ONLY
                 FILE_PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE
                                  WORLD_READ WORLD_EXECUTE)
  _nelvo_compiled_targets(targets)
  foreach(target IN LISTS targets)
    get_target_property(automoc ${target} AUTOMOC)
    get_target_property(test_code ${target} NELVO_TEST_CODE)
    if(automoc AND test_code)
      # Nor does it need the compiler's own macros (moc_predefs.h, a run of the compiler per
      # target, more than half of what AUTOMOC spends on a test): the platform's come from the
      # two headers above, and every test target's moc files come out the same without them.
      set_target_properties(${target} PROPERTIES AUTOMOC_EXECUTABLE ${wrapper}
                                                 AUTOMOC_COMPILER_PREDEFINES OFF)
    endif()
  endforeach()
endfunction()
