# The pictures of the engine's manual (docs/engine/*.png) are drawn by the
# example examples/engine_pictures.cpp. Every build draws them again into
# engine-pictures/ of the build folder, and the test EngineManual.* checks that
# the committed pictures are what the program draws and that the manual shows
# the program's own lines. After a deliberate change:
#   cmake --build build --target engine_pictures && cp build/engine-pictures/*.png docs/engine/
set(TINSELBY_PICTURES_DIR ${CMAKE_CURRENT_BINARY_DIR}/engine-pictures)
file(MAKE_DIRECTORY ${TINSELBY_PICTURES_DIR})
add_executable(engine_pictures examples/engine_pictures.cpp)
target_link_libraries(engine_pictures PRIVATE tinselby_engine PNG::PNG)
add_custom_command(TARGET engine_pictures POST_BUILD
                   COMMAND engine_pictures ${TINSELBY_PICTURES_DIR}
                   COMMENT "Drawing the engine manual's pictures" VERBATIM)
if(TARGET tinselby_tests)
  target_compile_definitions(tinselby_tests PRIVATE TINSELBY_PICTURES_DIR="${TINSELBY_PICTURES_DIR}")
  add_dependencies(tinselby_tests engine_pictures)
endif()
