# The pictures of the engine's manual (docs/engine/*.png) are drawn by the
# example examples/engine_pictures.cpp. Every build draws them again into
# engine-pictures/ of the build folder, and the test EngineManual.* checks that
# the committed pictures are what the program draws and that the manual shows
# the program's own lines. After a deliberate change:
#   cmake --build build --target engine_pictures && cp build/engine-pictures/*.png docs/engine/
#   cmake --build build --target winter_scene && cp build/scene-frames/frame-030.png docs/engine-scene.png
set(TINSELBY_PICTURES_DIR ${CMAKE_CURRENT_BINARY_DIR}/engine-pictures)
file(MAKE_DIRECTORY ${TINSELBY_PICTURES_DIR})
add_executable(engine_pictures examples/engine_pictures.cpp)
target_link_libraries(engine_pictures PRIVATE tinselby_engine)
add_custom_command(TARGET engine_pictures POST_BUILD
                   COMMAND engine_pictures ${TINSELBY_PICTURES_DIR}
                   COMMENT "Drawing the engine manual's pictures" VERBATIM)
# The animated example's frames too: the manual shows one of them
# (docs/engine-scene.png, the frame frame-030.png).
set(TINSELBY_SCENE_DIR ${CMAKE_CURRENT_BINARY_DIR}/scene-frames)
file(MAKE_DIRECTORY ${TINSELBY_SCENE_DIR})
add_executable(winter_scene examples/winter_scene.cpp)
target_link_libraries(winter_scene PRIVATE tinselby_engine)
add_custom_command(TARGET winter_scene POST_BUILD
                   COMMAND winter_scene ${CMAKE_CURRENT_SOURCE_DIR}/examples/star.png ${TINSELBY_SCENE_DIR}
                   COMMENT "Drawing the animated example's frames" VERBATIM)
if(TARGET tinselby_tests)
  target_compile_definitions(tinselby_tests PRIVATE TINSELBY_PICTURES_DIR="${TINSELBY_PICTURES_DIR}"
                             TINSELBY_SCENE_DIR="${TINSELBY_SCENE_DIR}")
  add_dependencies(tinselby_tests engine_pictures winter_scene)
endif()
