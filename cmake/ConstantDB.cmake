# Generates the read-only constants database "constant.db" and its emoji images
# at build time from Debian's data packages (see tools/constdb/gen_constdb.py).
# They land next to the `quib` executable in the build tree and are installed to
# <prefix>/share/quib; JXConstant looks in both places.

# The generator needs Debian's Python modules (fontTools, phonenumbers), so the
# system interpreter comes first even when another python3 is on the PATH.
find_program(QUIB_SYSTEM_PYTHON3 NAMES python3 PATHS /usr/bin NO_DEFAULT_PATH)
if(NOT QUIB_SYSTEM_PYTHON3)
  find_program(QUIB_SYSTEM_PYTHON3 NAMES python3 REQUIRED)
endif()
find_program(QUIB_OPENCC NAMES opencc REQUIRED)

set(QUIB_CONSTDB_TOOL_DIR ${PROJECT_SOURCE_DIR}/tools/constdb)
set(QUIB_RESOURCE_BUILD_DIR ${CMAKE_BINARY_DIR}/src)
set(QUIB_CONSTANT_DB ${QUIB_RESOURCE_BUILD_DIR}/constant.db)
file(GLOB QUIB_CONSTDB_INPUTS CONFIGURE_DEPENDS
     ${QUIB_CONSTDB_TOOL_DIR}/*.py ${QUIB_CONSTDB_TOOL_DIR}/*.tsv)
# Regenerate when Debian's data change too (the ones present at configure time).
foreach(data /usr/share/iso-codes/json/iso_3166-1.json /usr/share/unicode/emoji/emoji-test.txt
             /usr/share/unicode/cldr/common/annotations/en.xml /usr/share/unicode/cldr/common/annotations/zh.xml
             /usr/share/fonts/truetype/noto/NotoColorEmoji.ttf)
  if(EXISTS ${data})
    list(APPEND QUIB_CONSTDB_INPUTS ${data})
  endif()
endforeach()

add_custom_command(
  OUTPUT ${QUIB_CONSTANT_DB}
  COMMAND ${QUIB_SYSTEM_PYTHON3} ${QUIB_CONSTDB_TOOL_DIR}/gen_constdb.py
          --out ${QUIB_CONSTANT_DB}
          --emoji-dir ${QUIB_RESOURCE_BUILD_DIR}/emoji
          --opencc ${QUIB_OPENCC}
  DEPENDS ${QUIB_CONSTDB_INPUTS}
  COMMENT "Generating constant.db and emoji images"
  VERBATIM)
add_custom_target(quib_constdb ALL DEPENDS ${QUIB_CONSTANT_DB})

include(GNUInstallDirs)
install(FILES ${QUIB_CONSTANT_DB} DESTINATION ${CMAKE_INSTALL_DATADIR}/quib)
install(DIRECTORY ${QUIB_RESOURCE_BUILD_DIR}/emoji DESTINATION ${CMAKE_INSTALL_DATADIR}/quib)

# The API base a fresh install asks first, until "serverList.plist" or the
# server's configuration names another; each deployment sets its own.
set(QUIB_DEFAULT_API_URL "http://127.0.0.1:8092/" CACHE STRING "Built-in default API base (ends in /)")

# Build settings of the foundation sources: where JXConstant looks at run time
# after the executable's own folder, the application version, the API base.
function(quib_foundation_build_settings target)
  add_dependencies(${target} quib_constdb)
  # Only the two files that read them, so changing one rebuilds little.
  set_property(SOURCE ${PROJECT_SOURCE_DIR}/src/foundation/JXConstant.cpp
               APPEND PROPERTY COMPILE_DEFINITIONS
               QUIB_INSTALL_DATADIR="${CMAKE_INSTALL_FULL_DATADIR}/quib"
               QUIB_BUILD_RESOURCE_DIR="${QUIB_RESOURCE_BUILD_DIR}")
  set_property(SOURCE ${PROJECT_SOURCE_DIR}/src/foundation/versionManage.cpp
               APPEND PROPERTY COMPILE_DEFINITIONS
               QUIB_APP_VERSION="${PROJECT_VERSION}"
               QUIB_DEFAULT_API_URL="${QUIB_DEFAULT_API_URL}")
endfunction()
