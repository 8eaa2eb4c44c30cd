# The Windows version block written from the one version setting, for several settings:
#   cmake -DNELVO_SOURCE_DIR=... -DWORK_DIR=... -P version_block.cmake
include(${NELVO_SOURCE_DIR}/cmake/NelvoVersion.cmake OPTIONAL)

set(NELVO_RESOURCE_DIR ${NELVO_SOURCE_DIR}/host/windows/resources)
set(NELVO_COMPANY_DIR "Company")
set(NELVO_PRODUCT_DIR "Product")
set(failures 0)
# setting | the numeric version the block must carry
foreach(case "8.9.24+90094|8,9,24,24558" "1.2.3+70000|1,2,3,4464" "10.0.7+42|10,0,7,42"
             "9.1.0+65536|9,1,0,0" "7.0.2|7,0,2,0")
  string(REPLACE "|" ";" fields "${case}")
  list(GET fields 0 NELVO_VERSION_TEXT)
  list(GET fields 1 expected)
  set(NELVO_VERSION_NUMERIC "")
  if(COMMAND nelvo_version_numeric)
    nelvo_version_numeric("${NELVO_VERSION_TEXT}" NELVO_VERSION_NUMERIC)
  endif()
  configure_file(${NELVO_RESOURCE_DIR}/nelvo_alerts.rc.in ${WORK_DIR}/version_case.rc @ONLY)
  file(READ ${WORK_DIR}/version_case.rc rc)
  foreach(line " FILEVERSION ${expected}\n" " PRODUCTVERSION ${expected}\n"
               "VALUE \"FileVersion\", \"${NELVO_VERSION_TEXT}\\0\""
               "VALUE \"ProductVersion\", \"${NELVO_VERSION_TEXT}\\0\"")
    string(FIND "${rc}" "${line}" at)
    if(at LESS 0)
      message(SEND_ERROR "setting ${NELVO_VERSION_TEXT}: the version block lacks: ${line}")
      math(EXPR failures "${failures} + 1")
    endif()
  endforeach()
endforeach()
if(failures GREATER 0)
  message(FATAL_ERROR "${failures} lines of the version block do not follow the setting")
endif()
