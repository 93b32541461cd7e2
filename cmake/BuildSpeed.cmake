# What keeps a clean build within reach of a 2-core machine: debug info in
# .dwo files beside the objects (the linker then copies no debug sections),
# a faster linker when the system has one, line tables only for test code,
# and precompiled headers where they pay (quib_precompile below; ccache set
# up so it can cache compiles that use one).

include(CheckCXXCompilerFlag)
include(CheckLinkerFlag)

option(QUIB_SPLIT_DWARF "Debug info in .dwo files beside the objects" ON)
if(QUIB_SPLIT_DWARF AND CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
  check_cxx_compiler_flag(-gsplit-dwarf QUIB_HAS_SPLIT_DWARF)
  if(QUIB_HAS_SPLIT_DWARF)
    # Only where the build type asks for debug info at all.
    add_compile_options($<$<CONFIG:Debug,RelWithDebInfo>:-gsplit-dwarf>)
  endif()
endif()

# lld (Debian's "lld", installed by scripts/setup.sh) links several times
# faster than the default linker; mold is taken if someone has it.
set(QUIB_LINKER "" CACHE STRING "Linker for -fuse-ld= (empty: mold, then lld, when present)")
set(_quib_linker ${QUIB_LINKER})
if(NOT _quib_linker)
  foreach(candidate mold lld)
    find_program(_quib_ld NAMES ld.${candidate} NO_CACHE)
    if(_quib_ld)
      check_linker_flag(CXX -fuse-ld=${candidate} QUIB_HAS_LD_${candidate})
      if(QUIB_HAS_LD_${candidate})
        set(_quib_linker ${candidate})
        break()
      endif()
    endif()
    unset(_quib_ld)
  endforeach()
endif()
if(_quib_linker)
  add_link_options(-fuse-ld=${_quib_linker})
endif()

# Test and benchmark code carries line tables only (function names, files and
# lines for backtraces and sanitizer reports, no variables): a quarter less
# compile time for the largest part of the build. -DQUIB_TEST_DEBUG_INFO=full
# for stepping through a test with its variables.
set(QUIB_TEST_DEBUG_INFO "lines" CACHE STRING "Debug info of test and benchmark code: lines or full")
set_property(CACHE QUIB_TEST_DEBUG_INFO PROPERTY STRINGS lines full)
function(quib_test_code_settings target)
  if(QUIB_TEST_DEBUG_INFO STREQUAL "lines" AND CMAKE_CXX_COMPILER_ID MATCHES "GNU|Clang")
    target_compile_options(${target} PRIVATE $<$<CONFIG:Debug,RelWithDebInfo>:-g1>)
  endif()
endfunction()

# The tests' own code (not the product it links, not the benchmarks, whose
# figures depend on it) is optimised only as far as keeps it quick to
# compile: test bodies are long straight-line calls into the product, where
# -O2 costs a quarter more compile time than -Og (-O1 and -O0 cost more
# than -Og too) and gains nothing a test waits for. Empty keeps the build
# type's level.
set(QUIB_TEST_OPTIMIZATION "-Og" CACHE STRING "Optimisation flag of test code in optimised builds (empty: the build type's)")
function(quib_test_optimisation target)
  if(QUIB_TEST_OPTIMIZATION AND CMAKE_CXX_COMPILER_ID MATCHES "GNU|Clang")
    target_compile_options(${target} PRIVATE
      $<$<CONFIG:RelWithDebInfo,Release,MinSizeRel>:${QUIB_TEST_OPTIMIZATION}>)
  endif()
endfunction()

# Precompiled headers: off by default. On this project's machines (virtual
# machines where a page fault costs tens of microseconds) gcc's mapping of a
# 150-300 MB .gch costs as much system time as it saves in parsing, and the
# tests' one (GoogleTest, Qt Test) costs more; measured on a sample of
# product and test sources. Worth turning on where page faults are cheap.
option(QUIB_PRECOMPILED_HEADERS "Precompile the Qt, protobuf and GoogleTest headers" OFF)

# ccache caches a compile that uses a precompiled header only when told to
# trust the header's defines and time macros; gcc must also name the .gch in
# its preprocessed output. The settings go with each call, so a developer's
# own ccache configuration stays as it is.
if(CCACHE_PROGRAM AND QUIB_PRECOMPILED_HEADERS)
  set(_quib_launcher env CCACHE_SLOPPINESS=pch_defines,time_macros,include_file_mtime,include_file_ctime
      ${CCACHE_PROGRAM})
  set(CMAKE_C_COMPILER_LAUNCHER ${_quib_launcher})
  set(CMAKE_CXX_COMPILER_LAUNCHER ${_quib_launcher})
  if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
    add_compile_options($<$<COMPILE_LANGUAGE:CXX>:-fpch-preprocess>)
  endif()
endif()

# The headers most sources include. Core: Qt Core and Network and the
# standard library, for the layers below the screens (never Widgets).
set(QUIB_PCH_CORE
  <algorithm> <cmath> <functional> <memory> <mutex> <optional> <vector>
  <QByteArray> <QCoreApplication> <QDateTime> <QDebug> <QDir> <QFile> <QFileInfo> <QHash>
  <QJsonArray> <QJsonDocument> <QJsonObject> <QList> <QMetaType> <QObject> <QPointer>
  <QRegularExpression> <QSet> <QSettings> <QString> <QStringList> <QTimer> <QUrl> <QVariant>
  <QVariantMap>)
# The screens: Qt Widgets and Gui on top of the core.
set(QUIB_PCH_UI ${QUIB_PCH_CORE}
  <QApplication> <QColor> <QFontMetricsF> <QHBoxLayout> <QImage> <QKeyEvent> <QLabel> <QMenu>
  <QMouseEvent> <QPainter> <QPainterPath> <QPixmap> <QPushButton> <QStyleOptionViewItem>
  <QVBoxLayout> <QWidget>)
# The tests: GoogleTest, Qt Test and the message schema's runtime.
set(QUIB_PCH_TEST <gtest/gtest.h> <QSignalSpy> <QTemporaryDir> <QTest>
  <google/protobuf/message.h>)

# Gives `target` a precompiled header of the named list (CORE, UI, TEST_CORE
# or TEST_UI) and the EXTRA headers, or the one `FROM` made when it already
# exists. gcc takes a header precompiled with other compile flags or defines
# as the plain header (slower, never wrong; -Winvalid-pch says so), so
# targets share one only where their flags match.
function(quib_precompile target kind)
  cmake_parse_arguments(PARSE_ARGV 2 arg "" "FROM" "EXTRA")
  if(NOT QUIB_PRECOMPILED_HEADERS)
    return()
  endif()
  if(arg_FROM AND TARGET ${arg_FROM})
    get_target_property(_from_pch ${arg_FROM} PRECOMPILE_HEADERS)
    if(_from_pch)
      target_precompile_headers(${target} REUSE_FROM ${arg_FROM})
      return()
    endif()
  endif()
  if(kind STREQUAL "CORE")
    set(_headers ${QUIB_PCH_CORE})
  elseif(kind STREQUAL "UI")
    set(_headers ${QUIB_PCH_UI})
  elseif(kind STREQUAL "TEST_CORE")
    set(_headers ${QUIB_PCH_CORE} ${QUIB_PCH_TEST})
  elseif(kind STREQUAL "TEST_UI")
    set(_headers ${QUIB_PCH_UI} ${QUIB_PCH_TEST})
  else()
    message(FATAL_ERROR "quib_precompile: unknown kind ${kind}")
  endif()
  target_precompile_headers(${target} PRIVATE ${_headers} ${arg_EXTRA})
endfunction()
