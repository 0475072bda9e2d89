# Resources compiled into the program, looked up at run time by type and
# number (see src/tinselby/image/resource.h). Each entry: type, number, file.
set(TINSELBY_RESOURCE_ENTRIES "")
macro(tinselby_resource type number file)
  list(APPEND TINSELBY_RESOURCE_ENTRIES "${type}|${number}|${CMAKE_CURRENT_SOURCE_DIR}/${file}")
endmacro()

include(${CMAKE_CURRENT_LIST_DIR}/ResourceList.cmake OPTIONAL)

set(TINSELBY_GENERATED_DIR ${CMAKE_CURRENT_BINARY_DIR}/generated)
file(MAKE_DIRECTORY ${TINSELBY_GENERATED_DIR})
include(${CMAKE_CURRENT_LIST_DIR}/CardPictures.cmake)
set(_entries_file ${TINSELBY_GENERATED_DIR}/resource_entries.txt)
string(REPLACE ";" "\n" _entries_text "${TINSELBY_RESOURCE_ENTRIES}")
file(CONFIGURE OUTPUT ${_entries_file} CONTENT "${_entries_text}\n")

set(_resource_files "")
foreach(entry ${TINSELBY_RESOURCE_ENTRIES})
  string(REPLACE "|" ";" parts "${entry}")
  list(GET parts 2 path)
  list(APPEND _resource_files ${path})
endforeach()

add_custom_command(
  OUTPUT ${TINSELBY_GENERATED_DIR}/program_resources.cpp
  COMMAND ${CMAKE_COMMAND} -DENTRIES=${_entries_file}
          -DOUT=${TINSELBY_GENERATED_DIR}/program_resources.cpp
          -P ${CMAKE_CURRENT_LIST_DIR}/EmbedResources.cmake
  DEPENDS ${_resource_files} ${_entries_file} ${CMAKE_CURRENT_LIST_DIR}/EmbedResources.cmake
  COMMENT "Embedding the program's resources"
  VERBATIM)
list(APPEND TINSELBY_GENERATED_SOURCES ${TINSELBY_GENERATED_DIR}/program_resources.cpp)
