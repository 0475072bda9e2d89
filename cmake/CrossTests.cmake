# The engine's kernel and raster tests, and the whole card against its
# golden frames, built for two other targets and run there: 64-bit ARM (Debian's g++-aarch64-linux-gnu, run under qemu-aarch64,
# ctest names arm64.*) and WebAssembly with its SIMD (Debian's emscripten, run
# under node, ctest names wasm.*). Each is the small project in tests/cross,
# configured and built as part of this build. They check exactness only:
# speed under an emulator says nothing.
#
# The sanitized build leaves them out by default (TINSELBY_CROSS_TESTS):
# the sanitizers instrument only the host's code, so a second run would build
# and run the same cross binaries again and find nothing new.
include(ExternalProject)

if(TINSELBY_SANITIZE)
  set(_cross_default OFF)
else()
  set(_cross_default ON)
endif()
option(TINSELBY_CROSS_TESTS "Build and run the engine's tests for arm64 (qemu) and wasm (node)" ${_cross_default})
if(NOT TINSELBY_CROSS_TESTS)
  return()
endif()

set(_cross_source ${CMAKE_CURRENT_SOURCE_DIR}/tests/cross)
# The inner build shares this build's job slots when both are made by make.
if(CMAKE_GENERATOR MATCHES "Makefiles")
  set(_cross_make $(MAKE))
else()
  set(_cross_make ${CMAKE_COMMAND} --build .)
endif()

# The card's generated sources (embedded resources, pictures, the engine's
# font strip) are plain data: the cross builds take this build's, made by
# the targets that own them.
set(_cross_generated ${CMAKE_CURRENT_BINARY_DIR}/generated)
set(_cross_generators tinselby_engine tinselby_program)

# Test groups: the kernels (every set against the reference loops over the
# whole pixel domain, the set choice, the one-pass snowflake) and every other
# raster test (blitters, blends, rotation, shapes, run masks, surfaces,
# fixed-point helpers) under the target's own set; and the card (the whole
# program on the simulated device, under the scalar set and the target's
# vector set, against tests/golden/card_frames.txt), silent there: it is
# built with the web build's sound layer, as in a page with no player,
# since libopenmpt has no build for those targets here.
set(_cross_kernel_filter "Kernel*:EveryPath/Kernels.*:BlitBlendThenMasked.*")
# The desktop's enlarging of the frame, every path against its plain twin.
set(_cross_enlarge_filter "DesktopPresent.*")

# A missing tool is a failing test that says what to install, never a quiet
# absence.
function(tinselby_cross_missing name what)
  add_test(NAME ${name} COMMAND sh -c "echo '${what} is missing: run tools/install-deps.sh --test' >&2; exit 1")
endfunction()

# ---- arm64 under qemu -------------------------------------------------------
find_program(TINSELBY_AARCH64_CXX aarch64-linux-gnu-g++)
find_program(TINSELBY_QEMU_AARCH64 qemu-aarch64)
set(TINSELBY_AARCH64_SYSROOT /usr/aarch64-linux-gnu CACHE PATH "The arm64 C library qemu-aarch64 loads (-L)")
if(TINSELBY_AARCH64_CXX AND TINSELBY_QEMU_AARCH64)
  set(_arm64_dir ${CMAKE_CURRENT_BINARY_DIR}/cross-arm64)
  ExternalProject_Add(tinselby_cross_arm64
    SOURCE_DIR ${_cross_source}
    BINARY_DIR ${_arm64_dir}
    CMAKE_ARGS -DCMAKE_TOOLCHAIN_FILE=${CMAKE_CURRENT_SOURCE_DIR}/cmake/aarch64-linux-gnu.cmake
               -DCMAKE_BUILD_TYPE=RelWithDebInfo -DTINSELBY_HOST_GENERATED=${_cross_generated}
    DEPENDS ${_cross_generators}
    BUILD_COMMAND ${_cross_make}
    INSTALL_COMMAND ""
    BUILD_ALWAYS ON
    EXCLUDE_FROM_ALL OFF)
  set(_arm64_run ${TINSELBY_QEMU_AARCH64} -L ${TINSELBY_AARCH64_SYSROOT} ${_arm64_dir}/tinselby_engine_tests)
  add_test(NAME arm64.kernels COMMAND ${_arm64_run} --gtest_filter=${_cross_kernel_filter})
  # The one death test starts a copy of the test program, which qemu-user
  # cannot run (an arm64 executable started from inside the emulator).
  add_test(NAME arm64.raster COMMAND ${_arm64_run}
           --gtest_filter=-${_cross_kernel_filter}:${_cross_enlarge_filter}:Blend.BlitsGiveScreenAndOverlayWithNoSetUpCall)
  # The raster tests once more through the scalar set, as compiled for the
  # target (qemu hands the environment to the program).
  add_test(NAME arm64.raster.scalar COMMAND ${_arm64_run}
           --gtest_filter=-${_cross_kernel_filter}:${_cross_enlarge_filter}:Blend.BlitsGiveScreenAndOverlayWithNoSetUpCall)
  # The enlarging's NEON lanes against the plain twin (each path is named
  # by the tests themselves, whatever set the blitters run).
  add_test(NAME arm64.enlarge COMMAND ${_arm64_run} --gtest_filter=${_cross_enlarge_filter})
  set_tests_properties(arm64.raster.scalar PROPERTIES ENVIRONMENT TINSELBY_KERNELS=scalar TIMEOUT 300)
  add_test(NAME arm64.card COMMAND ${TINSELBY_QEMU_AARCH64} -L ${TINSELBY_AARCH64_SYSROOT}
           ${_arm64_dir}/tinselby_card_tests)
  set_tests_properties(arm64.kernels arm64.raster arm64.card arm64.enlarge PROPERTIES TIMEOUT 300)
  # Both raster runs write their run-mask and coverage files beside the one
  # test program, so ctest -j must not run them at once.
  set_tests_properties(arm64.raster arm64.raster.scalar PROPERTIES RESOURCE_LOCK cross_arm64_program_folder)
else()
  tinselby_cross_missing(arm64.kernels "g++-aarch64-linux-gnu or qemu-user")
endif()

# ---- wasm under node --------------------------------------------------------
find_program(TINSELBY_EMCMAKE emcmake)
find_program(TINSELBY_NODE node)
if(TINSELBY_EMCMAKE AND TINSELBY_NODE)
  set(_wasm_dir ${CMAKE_CURRENT_BINARY_DIR}/cross-wasm)
  # emscripten's JavaScript optimiser finds its modules through NODE_PATH.
  set(_wasm_env ${CMAKE_COMMAND} -E env NODE_PATH=/usr/share/nodejs)
  ExternalProject_Add(tinselby_cross_wasm
    SOURCE_DIR ${_cross_source}
    BINARY_DIR ${_wasm_dir}
    CONFIGURE_COMMAND ${_wasm_env} ${TINSELBY_EMCMAKE} ${CMAKE_COMMAND} -S ${_cross_source} -B ${_wasm_dir}
                      -DCMAKE_BUILD_TYPE=Release -DTINSELBY_HOST_GENERATED=${_cross_generated}
    DEPENDS ${_cross_generators}
    BUILD_COMMAND ${_wasm_env} ${_cross_make}
    INSTALL_COMMAND ""
    BUILD_ALWAYS ON
    EXCLUDE_FROM_ALL OFF)
  set(_wasm_run ${TINSELBY_NODE} ${_wasm_dir}/tinselby_engine_tests.js)
  add_test(NAME wasm.kernels COMMAND ${_wasm_run} --gtest_filter=${_cross_kernel_filter})
  add_test(NAME wasm.raster COMMAND ${_wasm_run} --gtest_filter=-${_cross_kernel_filter})
  add_test(NAME wasm.card COMMAND ${TINSELBY_NODE} ${_wasm_dir}/tinselby_card_tests.js)
  set_tests_properties(wasm.kernels wasm.raster wasm.card PROPERTIES TIMEOUT 300)
else()
  tinselby_cross_missing(wasm.kernels "emscripten or node")
endif()
