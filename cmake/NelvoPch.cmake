# One precompiled header of the Qt, QCoro and JSON headers nearly every file includes, built once
# and reused by every C++ target of the tree. The donor is compiled with only the settings all
# targets share (no module's QT_*_LIB, no QtTest), so the compiler accepts it everywhere; the
# compiler refuses a header built with other macros, and -Winvalid-pch makes that loud.
option(NELVO_PCH "Precompile the Qt, QCoro and JSON headers once for the whole tree" ON)
# clang refuses rather than ignores a header built with other macros, and the fuzz tree is small.
if(NELVO_PCH AND CMAKE_CXX_COMPILER_ID STREQUAL "GNU" AND NOT NELVO_BUILD_FUZZ)
  set(NELVO_USE_PCH ON)
else()
  set(NELVO_USE_PCH OFF)
endif()

set(NELVO_PCH_HEADERS
  <algorithm> <chrono> <functional> <memory> <optional> <utility> <variant> <vector>
  <QtCore/QByteArray> <QtCore/QDateTime> <QtCore/QDebug> <QtCore/QHash> <QtCore/QList>
  <QtCore/QObject> <QtCore/QPointer> <QtCore/QSet> <QtCore/QString> <QtCore/QStringList>
  <QtCore/QTimer> <QtCore/QUrl> <QtCore/QVariant>
  <QtGui/QColor> <QtGui/QFont> <QtGui/QFontMetrics> <QtGui/QPainter>
  <QtWidgets/QHBoxLayout> <QtWidgets/QLabel> <QtWidgets/QLineEdit> <QtWidgets/QPushButton>
  <QtWidgets/QScrollArea> <QtWidgets/QToolButton> <QtWidgets/QVBoxLayout> <QtWidgets/QWidget>
  <QtNetwork/QNetworkReply>
  <QCoroTask>
  <nlohmann/json.hpp>)

function(nelvo_pch_donor)
  if(NOT NELVO_USE_PCH)
    return()
  endif()
  add_library(nelvo_pch STATIC ${PROJECT_SOURCE_DIR}/cmake/pch_donor.cpp)
  target_link_libraries(nelvo_pch PRIVATE nelvo_settings)
  # The modules' headers without their usage macros, which differ between targets.
  foreach(module Qt6::Core Qt6::Gui Qt6::Widgets Qt6::Network QCoro6::Core nlohmann_json::nlohmann_json)
    target_include_directories(nelvo_pch SYSTEM PRIVATE
      $<TARGET_PROPERTY:${module},INTERFACE_INCLUDE_DIRECTORIES>)
  endforeach()
  # Qt's QT_NO_DEBUG for a release build, which every target has; QT_CORE_LIB comes with it.
  target_compile_definitions(nelvo_pch PRIVATE $<TARGET_PROPERTY:Qt6::Core,INTERFACE_COMPILE_DEFINITIONS>)
  target_compile_options(nelvo_pch PRIVATE $<TARGET_PROPERTY:Qt6::Core,INTERFACE_COMPILE_OPTIONS>)
  target_compile_features(nelvo_pch PRIVATE cxx_std_20)
  target_precompile_headers(nelvo_pch PRIVATE ${NELVO_PCH_HEADERS})
endfunction()

# Every C++ target under `dir` reuses the donor's header.
function(nelvo_pch_reuse dir)
  if(NOT NELVO_USE_PCH)
    return()
  endif()
  get_property(targets DIRECTORY ${dir} PROPERTY BUILDSYSTEM_TARGETS)
  foreach(target IN LISTS targets)
    get_target_property(type ${target} TYPE)
    if(target STREQUAL "nelvo_pch" OR type STREQUAL "INTERFACE_LIBRARY" OR type STREQUAL "UTILITY")
      continue()
    endif()
    get_target_property(imported ${target} IMPORTED)
    if(imported)
      continue()
    endif()
    target_precompile_headers(${target} REUSE_FROM nelvo_pch)
  endforeach()
  get_property(children DIRECTORY ${dir} PROPERTY SUBDIRECTORIES)
  foreach(child IN LISTS children)
    nelvo_pch_reuse(${child})
  endforeach()
endfunction()
