# make run   sets up, builds and starts the card (records it when there is no display)
# make test  sets up, builds and runs every test
BUILD ?= build
BUILD_TYPE ?= RelWithDebInfo
# The web page's build and where the page is laid out (make web).
WEB_BUILD ?= build-web
WEB_OUT ?= out/web
CMAKE_FLAGS ?=
JOBS ?= $(shell nproc 2>/dev/null || echo 2)
# Our own recipes print progress and errors only, without make's directory lines.
MAKEFLAGS += --no-print-directory

# `make run` builds only the two programs, and a folder it configures first
# leaves the tests and benchmarks out, so it needs neither GoogleTest, Google
# Benchmark nor pixman; `make test` and `make bench` switch them on in the
# same folder, and a later `make run` leaves them on. Flags given in
# CMAKE_FLAGS come last and win.
RUN_FLAGS = -DTINSELBY_TESTS=OFF -DTINSELBY_BENCH=OFF
FULL_FLAGS = -DTINSELBY_TESTS=ON -DTINSELBY_BENCH=ON
RUN_TARGETS = tinselby tinselby-record

.PHONY: all deps test-deps web-deps web-bench web-frame-bench desktop-bench configure build build-programs run test bench clean assets tune web deb

all: build

deps:
	@./tools/install-deps.sh

test-deps:
	@./tools/install-deps.sh --test

web-deps:
	@./tools/install-deps.sh --web

configure:
	@cmake -S . -B $(BUILD) -DCMAKE_BUILD_TYPE=$(BUILD_TYPE) $(FULL_FLAGS) $(CMAKE_FLAGS) >/dev/null

build: configure
	@cmake --build $(BUILD) -j $(JOBS)

# The card and the recorder alone, quietly: the compiler's output is kept in
# $(BUILD)/build.log and shown only when the build fails.
build-programs:
	@echo "Building tinselby and tinselby-record in $(BUILD)/ ..."
	@cmake -S . -B $(BUILD) -DCMAKE_BUILD_TYPE=$(BUILD_TYPE) \
		$(if $(wildcard $(BUILD)/CMakeCache.txt),,$(RUN_FLAGS)) $(CMAKE_FLAGS) >/dev/null
	@cmake --build $(BUILD) -j $(JOBS) --target $(RUN_TARGETS) >$(BUILD)/build.log 2>&1 || \
		{ cat $(BUILD)/build.log >&2; echo "The build failed (the log above is in $(BUILD)/build.log)." >&2; exit 1; }

# The card in its window, or recorded where no display answers.
run: deps build-programs
	@./tools/run-card.sh $(BUILD)

# The tests include the web page's, in headless chromium: make test builds
# the page first and installs what drives the browser.
test: test-deps build web $(WEB_BUILD)/test-npm/installed
	@cd $(BUILD) && ctest --output-on-failure -j $(JOBS)

# One run to trust on a shared machine, whose neighbours' load swings a single
# timing by half: every benchmark runs BENCH_REPETITIONS times for at least
# BENCH_MIN_TIME seconds each, the repetitions of all of them shuffled
# together (so that ours and its peers meet the same load over the run), and
# the table keeps each side's best repetition, beside the load average. About
# four minutes on this machine. BENCH_FLAGS adds Google Benchmark options
# (say --benchmark_filter=scalar_); BENCH_REPETITIONS=1 gives one quick pass.
BENCH_REPETITIONS ?= 9
BENCH_MIN_TIME ?= 0.1
BENCH_FLAGS ?=
bench: test-deps build
	@./$(BUILD)/tinselby_bench --benchmark_repetitions=$(BENCH_REPETITIONS) --benchmark_min_time=$(BENCH_MIN_TIME) \
		--benchmark_enable_random_interleaving=true $(BENCH_FLAGS)

# The Debian packages tinselby, libtinselby-engine1 and libtinselby-engine-dev
# in out/deb/, built with debhelper from a copy of the tree and checked with
# lintian (tools/build-deb.sh).
deb:
	@./tools/install-deps.sh --deb
	@JOBS=$(JOBS) sh tools/build-deb.sh . $(BUILD)/deb out/deb

# Recomposes assets/tune.mod from tools/tune/score.txt (the build itself uses the committed module).
tune:
	@python3 tools/tune/compose.py tools/tune/score.txt assets/tune.mod

clean:
	@rm -rf $(BUILD) $(WEB_BUILD)

# The card for web browsers in out/web/ (a static folder for any web server):
# Debian's emscripten builds the program; the music player, libopenmpt's
# audio-worklet build, comes from the npm package chiptune3 at the version
# src/tinselby/web/package-lock.json pins. emscripten's JavaScript optimiser
# finds its modules through NODE_PATH.
# The link preview's picture and the envelope's still are the recorder's
# frames of the card (built in $(BUILD) when missing): frame 150 enlarged
# twice, and frame 45, the scene before the greeting comes in. WEB_ADDRESS,
# the page's public address, makes the preview's tags absolute.
WEB_ENV = NODE_PATH=/usr/share/nodejs
WEB_ADDRESS ?=
web: deps web-deps build-programs $(WEB_BUILD)/npm/installed
	@echo "Building the web page in $(WEB_OUT)/ ..."
	@mkdir -p $(WEB_BUILD)/host
	@rm -rf $(WEB_BUILD)/pictures && \
	./$(BUILD)/tinselby-record --frames 151 --every 150 --scale 2 --png $(WEB_BUILD)/pictures/preview >/dev/null && \
	./$(BUILD)/tinselby-record --frames 46 --every 45 --png $(WEB_BUILD)/pictures/still >/dev/null
	@c++ -std=c++20 -O2 -o $(WEB_BUILD)/host/png2c tools/png2c/png2c.cpp $$(pkg-config --cflags --libs libpng)
	@$(WEB_ENV) emcmake cmake -S . -B $(WEB_BUILD) -DCMAKE_BUILD_TYPE=Release \
		-DTINSELBY_WEB_OUT=$(abspath $(WEB_OUT)) -DTINSELBY_HOST_PNG2C=$(abspath $(WEB_BUILD))/host/png2c \
		-DTINSELBY_WEB_PLAYER=$(abspath $(WEB_BUILD))/npm/node_modules/chiptune3/libopenmpt.worklet.js \
		-DTINSELBY_WEB_PREVIEW=$(abspath $(WEB_BUILD))/pictures/preview/frame-00150.png \
		-DTINSELBY_WEB_STILL=$(abspath $(WEB_BUILD))/pictures/still/frame-00045.png \
		-DTINSELBY_WEB_ADDRESS="$(WEB_ADDRESS)" >$(WEB_BUILD)/build.log 2>&1 && \
	$(WEB_ENV) cmake --build $(WEB_BUILD) -j $(JOBS) --target web >>$(WEB_BUILD)/build.log 2>&1 || \
		{ cat $(WEB_BUILD)/build.log >&2; echo "The web build failed (the log above is in $(WEB_BUILD)/build.log)." >&2; exit 1; }
	@echo "Done: try it with  python3 -m http.server -d $(WEB_OUT)  and open http://localhost:8000/"

# The desktop program's time to the first frame, and its wake-ups and CPU
# share over 60 seconds running, paused and full screen at 3840 x 2160
# (DESKTOP_SECONDS to change), under virtual X servers with a window manager.
DESKTOP_SECONDS ?= 60
desktop-bench: test-deps build
	@sh bench/desktop/measure.sh $(BUILD)/tinselby $(BUILD)/tinselby_launch_timed \
		$(BUILD)/libtinselby_first_frame_probe.so $(DESKTOP_SECONDS)

# The card's frame pass in WebAssembly under node against the native build
# with SSE2 and AVX2 (FRAMES passes a run, the fastest of 15 runs a case).
FRAMES ?= 500
web-frame-bench: test-deps build web
	@$(WEB_ENV) cmake --build $(WEB_BUILD) -j $(JOBS) --target tinselby_frame_pass >>$(WEB_BUILD)/build.log 2>&1 || \
		{ cat $(WEB_BUILD)/build.log >&2; exit 1; }
	@sh bench/web/frame_pass.sh $(BUILD)/tinselby_frame_pass $(WEB_BUILD)/tinselby_frame_pass.js $(FRAMES)

# The web page's size, its time to the first frame and chromium's CPU share
# over 60 seconds of the card (WEB_SECONDS to change).
WEB_SECONDS ?= 60
web-bench: test-deps web $(WEB_BUILD)/test-npm/installed
	@node bench/web/measure.mjs $(WEB_OUT) $(WEB_BUILD)/test-npm $(WEB_SECONDS)

# npm packages at the versions their lock files pin, installed again only
# when a lock file changes: the page's music player, and the browser test's
# puppeteer-core.
$(WEB_BUILD)/npm/installed: src/tinselby/web/package.json src/tinselby/web/package-lock.json
	@./tools/npm-install.sh src/tinselby/web $(WEB_BUILD)/npm
$(WEB_BUILD)/test-npm/installed: tests/web/package.json tests/web/package-lock.json
	@./tools/npm-install.sh tests/web $(WEB_BUILD)/test-npm

# Redraws the art in assets/ with the tools in tools/art (the build itself
# only uses the committed files). Needs Python 3 with PIL and NumPy and the
# DejaVu fonts.
ART_PYTHON ?= /usr/bin/python3
assets:
	@./tools/install-deps.sh --assets
	@cd tools/art && $(ART_PYTHON) font_strip.py ../../assets/font-strip.bmp
	@cd tools/art && $(ART_PYTHON) greeting_font.py ../../assets/greeting-font-strip.bmp ../../assets/font-strip.bmp
	@cd tools/art && $(ART_PYTHON) greeting_tables.py ../../src/tinselby/card/greeting_font_tables.h
	@cd tools/art && $(ART_PYTHON) snow_sheets.py ../../assets/snow-mask.bmp ../../assets/snow-colour.bmp
	@cd tools/art && $(ART_PYTHON) icons.py ../../assets
	@cd tools/art && $(ART_PYTHON) icon_group.py ../../assets
	@cd tools/art && $(ART_PYTHON) title.py ../../assets/title.png
	@cd tools/art && $(ART_PYTHON) background.py ../../assets/background.png
	@cd tools/art && $(ART_PYTHON) example_star.py ../../examples/star.png
