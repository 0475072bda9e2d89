# The card for web browsers, built with emscripten: the engine, the program
# (shell, card, the sound layer that hands the music to the page) and the web
# backend, linked into tinselby.js and tinselby.wasm (and its twin without
# SIMD, tinselby-plain.js and .wasm), then laid out with the
# page and its music player in TINSELBY_WEB_OUT (index.html is the page).
set(TINSELBY_WEB_OUT ${CMAKE_CURRENT_SOURCE_DIR}/out/web CACHE PATH "Where the web page is laid out")
set(TINSELBY_WEB_PLAYER "" CACHE FILEPATH "libopenmpt's audio-worklet build (libopenmpt.worklet.js from the npm package chiptune3)")

# The vector kernels in WebAssembly SIMD: the whole program is compiled with
# -msimd128 and the engine's wasm kernel set is the one the page runs.
target_compile_options(tinselby_engine PUBLIC -msimd128)
target_link_options(tinselby_engine PUBLIC -msimd128)

add_library(tinselby_program STATIC ${TINSELBY_PROGRAM_SOURCES} ${TINSELBY_GENERATED_SOURCES})
target_link_libraries(tinselby_program PUBLIC tinselby_engine)
target_include_directories(tinselby_program PUBLIC ${CMAKE_CURRENT_BINARY_DIR}/generated)

# The same program without SIMD (the scalar kernel set), for browsers that
# cannot compile a wasm with SIMD instructions (Safari before 16.4, older
# Chrome and Firefox): tinselby-plain.js and .wasm, which the page loads when
# its check of SIMD fails. Same sources, same options, only no -msimd128.
get_target_property(_engine_sources tinselby_engine SOURCES)
add_library(tinselby_engine_plain STATIC ${_engine_sources})
target_compile_features(tinselby_engine_plain PUBLIC cxx_std_20)
target_include_directories(tinselby_engine_plain PUBLIC
  $<TARGET_PROPERTY:tinselby_engine,INTERFACE_INCLUDE_DIRECTORIES>)
target_compile_definitions(tinselby_engine_plain PUBLIC
  $<TARGET_PROPERTY:tinselby_engine,INTERFACE_COMPILE_DEFINITIONS>)
add_library(tinselby_program_plain STATIC ${TINSELBY_PROGRAM_SOURCES} ${TINSELBY_GENERATED_SOURCES})
target_link_libraries(tinselby_program_plain PUBLIC tinselby_engine_plain)
# The generated sources (font strip, resources) are made by the SIMD twins'
# rules first: two targets running one custom command at once would race.
add_dependencies(tinselby_engine_plain tinselby_engine)
add_dependencies(tinselby_program_plain tinselby_program)
target_include_directories(tinselby_program_plain PUBLIC ${CMAKE_CURRENT_BINARY_DIR}/generated)

file(GLOB TINSELBY_WEB_SOURCES CONFIGURE_DEPENDS src/tinselby/platform/web/*.cpp src/tinselby/platform/hosted/*.cpp)
add_executable(tinselby_web src/tinselby/web/main.cpp ${TINSELBY_WEB_SOURCES})
target_link_libraries(tinselby_web PRIVATE tinselby_program)
set_target_properties(tinselby_web PROPERTIES OUTPUT_NAME tinselby SUFFIX ".js")
add_executable(tinselby_web_plain src/tinselby/web/main.cpp ${TINSELBY_WEB_SOURCES})
target_link_libraries(tinselby_web_plain PRIVATE tinselby_program_plain)
set_target_properties(tinselby_web_plain PROPERTIES OUTPUT_NAME tinselby-plain SUFFIX ".js")
set(_exports _tinselbyStart _tinselbyStep _tinselbyKey _tinselbyFocus _tinselbyPointer _tinselbyBackBuffer
    _tinselbyFramesPresented _tinselbyCheckGreeting _tinselbyCheckedUnknown _tinselbyCheckedRefusal
    _tinselbyUseCheckedGreeting _tinselbyStop _tinselbyOwnGreeting _tinselbyScrollX _tinselbyPassFrames
    _malloc _free)
string(REPLACE ";" "," _exports "${_exports}")
# One fixed heap: the page's views of the frame stay valid, and nothing the
# card does needs more than a few megabytes.
set(_web_link_options
  --no-entry
  -sENVIRONMENT=web
  -sINITIAL_MEMORY=16777216
  -sALLOW_MEMORY_GROWTH=0
  -sTOTAL_STACK=1048576
  -sEXPORTED_FUNCTIONS=${_exports}
  -sEXPORTED_RUNTIME_METHODS=ccall,UTF8ToString,HEAPU8,HEAPU16
  -sINCOMING_MODULE_JS_API=locateFile,instantiateWasm,onAbort,onRuntimeInitialized,tinselbyNow,tinselbyShowFrame,tinselbyDisplayOpen,tinselbyHoldScreen,tinselbySound,print,printErr)
target_link_options(tinselby_web PRIVATE ${_web_link_options})
target_link_options(tinselby_web_plain PRIVATE ${_web_link_options})

# The page's public address (for example https://example.org/card/), known
# only once someone hosts it: the link preview's tags then carry absolute
# addresses; without it they use relative ones.
set(TINSELBY_WEB_ADDRESS "" CACHE STRING "The page's public address, for the link preview's tags")
set(TINSELBY_WEB_PREVIEW "" CACHE FILEPATH "The recorder's picture of the card for link previews (make web makes it)")
set(TINSELBY_WEB_STILL "" CACHE FILEPATH "The recorder's 176 x 220 still of the scene behind the envelope (make web makes it)")
include(${CMAKE_CURRENT_LIST_DIR}/WebPage.cmake)

set(_page_files page.js music-worklet.js sw.js manifest.webmanifest)
set(_page_outputs ${TINSELBY_WEB_OUT}/index.html)
foreach(f ${_page_files})
  add_custom_command(OUTPUT ${TINSELBY_WEB_OUT}/${f}
    COMMAND ${CMAKE_COMMAND} -E make_directory ${TINSELBY_WEB_OUT}
    COMMAND ${CMAKE_COMMAND} -E copy ${CMAKE_CURRENT_SOURCE_DIR}/src/tinselby/web/${f} ${TINSELBY_WEB_OUT}/${f}
    DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/src/tinselby/web/${f}
    VERBATIM)
  list(APPEND _page_outputs ${TINSELBY_WEB_OUT}/${f})
endforeach()
# The pictures: icons, the envelope's still and the link preview's picture.
set(_page_pictures
    ${CMAKE_CURRENT_SOURCE_DIR}/assets/icon-48.png icon.png
    ${CMAKE_CURRENT_SOURCE_DIR}/assets/icon-192.png icon-192.png
    ${CMAKE_CURRENT_SOURCE_DIR}/assets/icon-512.png icon-512.png
    ${TINSELBY_WEB_STILL} envelope.png
    ${TINSELBY_WEB_PREVIEW} card-preview.png)
while(_page_pictures)
  list(POP_FRONT _page_pictures _from _to)
  add_custom_command(OUTPUT ${TINSELBY_WEB_OUT}/${_to}
    COMMAND ${CMAKE_COMMAND} -E make_directory ${TINSELBY_WEB_OUT}
    COMMAND ${CMAKE_COMMAND} -E copy ${_from} ${TINSELBY_WEB_OUT}/${_to}
    DEPENDS ${_from}
    VERBATIM)
  list(APPEND _page_outputs ${TINSELBY_WEB_OUT}/${_to})
endwhile()
if(NOT TINSELBY_WEB_PLAYER OR NOT EXISTS "${TINSELBY_WEB_PLAYER}")
  message(FATAL_ERROR "TINSELBY_WEB_PLAYER must name libopenmpt.worklet.js (make web fetches it from npm)")
endif()
add_custom_command(OUTPUT ${TINSELBY_WEB_OUT}/libopenmpt.worklet.js
  COMMAND ${CMAKE_COMMAND} -E make_directory ${TINSELBY_WEB_OUT}
  COMMAND ${CMAKE_COMMAND} -E copy ${TINSELBY_WEB_PLAYER} ${TINSELBY_WEB_OUT}/libopenmpt.worklet.js
  DEPENDS ${TINSELBY_WEB_PLAYER}
  VERBATIM)
add_custom_target(web ALL
  COMMAND ${CMAKE_COMMAND} -E make_directory ${TINSELBY_WEB_OUT}
  COMMAND ${CMAKE_COMMAND} -E copy $<TARGET_FILE_DIR:tinselby_web>/tinselby.js $<TARGET_FILE_DIR:tinselby_web>/tinselby.wasm
          $<TARGET_FILE_DIR:tinselby_web_plain>/tinselby-plain.js $<TARGET_FILE_DIR:tinselby_web_plain>/tinselby-plain.wasm
          ${TINSELBY_WEB_OUT}/
  DEPENDS tinselby_web tinselby_web_plain ${_page_outputs} ${TINSELBY_WEB_OUT}/libopenmpt.worklet.js
  VERBATIM)

# The card's frame pass as WebAssembly under node, beside the same program
# built natively (bench/web/frame_pass.sh compares the two): the program on
# the simulated device, without the page.
file(GLOB TINSELBY_WEB_SIM_SOURCES CONFIGURE_DEPENDS src/tinselby/platform/sim/*.cpp)
add_executable(tinselby_frame_pass EXCLUDE_FROM_ALL bench/web/frame_pass.cpp ${TINSELBY_WEB_SIM_SOURCES})
target_link_libraries(tinselby_frame_pass PRIVATE tinselby_program)
set_target_properties(tinselby_frame_pass PROPERTIES SUFFIX ".js")
set(_frame_pass_link_options -sENVIRONMENT=node -sWASM_ASYNC_COMPILATION=0 -sALLOW_MEMORY_GROWTH=1 -sEXIT_RUNTIME=1)
target_link_options(tinselby_frame_pass PRIVATE ${_frame_pass_link_options})
# The same without SIMD, as browsers without it run the card
# (sh bench/web/frame_pass.sh NATIVE tinselby_frame_pass_plain.js; its ratio goal is the SIMD build's).
add_executable(tinselby_frame_pass_plain EXCLUDE_FROM_ALL bench/web/frame_pass.cpp ${TINSELBY_WEB_SIM_SOURCES})
target_link_libraries(tinselby_frame_pass_plain PRIVATE tinselby_program_plain)
set_target_properties(tinselby_frame_pass_plain PROPERTIES SUFFIX ".js")
target_link_options(tinselby_frame_pass_plain PRIVATE ${_frame_pass_link_options})
