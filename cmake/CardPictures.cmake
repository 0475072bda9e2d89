# The card's art, turned into what the program embeds. Included from
# Resources.cmake once the resource list is read and before it is written out.
#
# - TITLE_PIXELS and BACKGROUND_PIXELS (src/tinselby/card/card_pictures.h) are generated
#   from assets/title.png and assets/background.png by the host tool png2c.
# - A "BITMAP" resource holds a device-independent bitmap without the 14-byte
#   BMP file header, as a module's bitmap resource does. The assets are
#   ordinary .bmp files, so each BITMAP entry that names a .bmp file is given
#   png2c's header-less copy of it instead.

if(CMAKE_CROSSCOMPILING)
  # Building for another machine (the web build): png2c runs here, so it is
  # built for this machine beforehand (make web does) and named here.
  set(TINSELBY_HOST_PNG2C "" CACHE FILEPATH "png2c built for the build machine, for cross builds")
  if(NOT EXISTS "${TINSELBY_HOST_PNG2C}")
    message(FATAL_ERROR "A cross build needs TINSELBY_HOST_PNG2C: png2c built for this machine")
  endif()
  add_executable(tinselby_png2c IMPORTED)
  set_target_properties(tinselby_png2c PROPERTIES IMPORTED_LOCATION ${TINSELBY_HOST_PNG2C})
  set(_png2c_depends ${TINSELBY_HOST_PNG2C})
else()
  add_executable(tinselby_png2c ${CMAKE_CURRENT_SOURCE_DIR}/tools/png2c/png2c.cpp)
  target_link_libraries(tinselby_png2c PRIVATE PNG::PNG)
  set(_png2c_depends tinselby_png2c)
endif()

set(_pictures_cpp ${TINSELBY_GENERATED_DIR}/card_pictures.cpp)
add_custom_command(
  OUTPUT ${_pictures_cpp}
  COMMAND tinselby_png2c pictures ${_pictures_cpp} 176 220
          TITLE_PIXELS=${CMAKE_CURRENT_SOURCE_DIR}/assets/title.png
          BACKGROUND_PIXELS=${CMAKE_CURRENT_SOURCE_DIR}/assets/background.png
  DEPENDS ${_png2c_depends} ${CMAKE_CURRENT_SOURCE_DIR}/assets/title.png
          ${CMAKE_CURRENT_SOURCE_DIR}/assets/background.png
  COMMENT "Converting the card's pictures to RGB565"
  VERBATIM)
list(APPEND TINSELBY_GENERATED_SOURCES ${_pictures_cpp})

file(MAKE_DIRECTORY ${TINSELBY_GENERATED_DIR}/dib)
set(_entries "")
foreach(entry ${TINSELBY_RESOURCE_ENTRIES})
  string(REPLACE "|" ";" parts "${entry}")
  list(GET parts 0 type)
  list(GET parts 1 number)
  list(GET parts 2 path)
  if(type STREQUAL "BITMAP" AND path MATCHES "\\.[bB][mM][pP]$")
    get_filename_component(stem ${path} NAME_WE)
    set(dib ${TINSELBY_GENERATED_DIR}/dib/${number}-${stem}.dib)
    add_custom_command(
      OUTPUT ${dib}
      COMMAND tinselby_png2c dib ${path} ${dib}
      DEPENDS ${_png2c_depends} ${path}
      COMMENT "Taking the file header off ${stem}.bmp"
      VERBATIM)
    set(entry "${type}|${number}|${dib}")
  endif()
  list(APPEND _entries "${entry}")
endforeach()
set(TINSELBY_RESOURCE_ENTRIES ${_entries})
