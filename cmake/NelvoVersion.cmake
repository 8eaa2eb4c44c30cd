# The program's version comes from one setting, NELVO_VERSION_TEXT ("8.9.24+90094": version and
# build). The About page shows its two halves; the Windows version block carries the text as it
# is and, in its numeric fields, the three version numbers and the build number. Those fields are
# 16 bits wide, so a build number above 65535 is stored modulo 65536 (90094 as 24558).

# Sets `out` to the numeric version of `text` as the version block writes it: "8,9,24,24558";
# a text without a build number gives 0 in its place.
function(nelvo_version_numeric text out)
  if(NOT text MATCHES "^([0-9]+)\\.([0-9]+)\\.([0-9]+)(\\+([0-9]+))?$")
    message(FATAL_ERROR "NELVO_VERSION_TEXT must read MAJOR.MINOR.PATCH+BUILD, not \"${text}\"")
  endif()
  set(build_number 0)
  if(CMAKE_MATCH_5)
    set(build_number ${CMAKE_MATCH_5})
  endif()
  set(parts ${CMAKE_MATCH_1} ${CMAKE_MATCH_2} ${CMAKE_MATCH_3})
  foreach(part IN LISTS parts)
    if(part GREATER 65535)
      message(FATAL_ERROR "NELVO_VERSION_TEXT: ${part} does not fit a 16-bit version field")
    endif()
  endforeach()
  math(EXPR build "${build_number} % 65536")
  list(APPEND parts ${build})
  list(JOIN parts "," numeric)
  set(${out} "${numeric}" PARENT_SCOPE)
endfunction()
