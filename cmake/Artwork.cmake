# The application's named images (resources/images/*.svg, drawn by
# tools/art/make_icons.py) go next to the constants database in the build
# tree, where FMKit::namedImage looks, and to <prefix>/share/quib/images.
set(QUIB_ARTWORK_SOURCE_DIR ${PROJECT_SOURCE_DIR}/resources/images)
file(GLOB QUIB_ARTWORK_SOURCES CONFIGURE_DEPENDS ${QUIB_ARTWORK_SOURCE_DIR}/*.svg)
set(QUIB_ARTWORK_OUTPUTS)
foreach(source ${QUIB_ARTWORK_SOURCES})
  get_filename_component(name ${source} NAME)
  set(output ${CMAKE_BINARY_DIR}/src/images/${name})
  add_custom_command(OUTPUT ${output}
                     COMMAND ${CMAKE_COMMAND} -E copy_if_different ${source} ${output}
                     DEPENDS ${source}
                     VERBATIM)
  list(APPEND QUIB_ARTWORK_OUTPUTS ${output})
endforeach()
add_custom_target(quib_artwork ALL DEPENDS ${QUIB_ARTWORK_OUTPUTS})
# Whatever reads the resource folder waits for the constants database; the
# images come with it.
add_dependencies(quib_constdb quib_artwork)

include(GNUInstallDirs)
install(FILES ${QUIB_ARTWORK_SOURCES} DESTINATION ${CMAKE_INSTALL_DATADIR}/quib/images)

# The stickers: animated GIFs drawn by tools/art/make_stickers.py into the
# resource folder "gif.bundle" beside the constants database (where the
# emoji service lists them), and to <prefix>/share/quib/gif.bundle.
set(QUIB_STICKER_DIR ${CMAKE_BINARY_DIR}/src/gif.bundle)
set(QUIB_STICKER_STAMP ${CMAKE_BINARY_DIR}/quib_stickers.stamp)
add_custom_command(OUTPUT ${QUIB_STICKER_STAMP}
                   COMMAND ${QUIB_SYSTEM_PYTHON3} ${PROJECT_SOURCE_DIR}/tools/art/make_stickers.py ${QUIB_STICKER_DIR}
                   COMMAND ${CMAKE_COMMAND} -E touch ${QUIB_STICKER_STAMP}
                   DEPENDS ${PROJECT_SOURCE_DIR}/tools/art/make_stickers.py
                   COMMENT "Drawing the stickers"
                   VERBATIM)
add_custom_target(quib_stickers ALL DEPENDS ${QUIB_STICKER_STAMP})
add_dependencies(quib_constdb quib_stickers)
install(DIRECTORY ${QUIB_STICKER_DIR}/ DESTINATION ${CMAKE_INSTALL_DATADIR}/quib/gif.bundle)
