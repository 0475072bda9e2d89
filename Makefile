# make run   sets up, builds and starts the card (records it when there is no display)
# make test  sets up, builds and runs every test
BUILD ?= build
BUILD_TYPE ?= RelWithDebInfo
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

.PHONY: all deps test-deps configure build build-programs run test bench clean record assets tune

all: build

deps:
	@./tools/install-deps.sh

test-deps:
	@./tools/install-deps.sh --test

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

run: deps build-programs
	@if [ -n "$${DISPLAY:-}" ] || [ -n "$${WAYLAND_DISPLAY:-}" ]; then \
		./$(BUILD)/tinselby; \
	else \
		./tools/record-without-display.sh $(BUILD); \
	fi

test: test-deps build
	@cd $(BUILD) && ctest --output-on-failure -j $(JOBS)

bench: test-deps build
	@./$(BUILD)/tinselby_bench

# Recomposes assets/tune.mod from tools/tune/score.txt (the build itself uses the committed module).
tune:
	@python3 tools/tune/compose.py tools/tune/score.txt assets/tune.mod

clean:
	@rm -rf $(BUILD)

# Redraws the art in assets/ with the tools in tools/art (the build itself
# only uses the committed files). Needs Python 3 with PIL and NumPy and the
# DejaVu fonts.
ART_PYTHON ?= /usr/bin/python3
assets:
	@./tools/install-deps.sh --assets
	@cd tools/art && $(ART_PYTHON) font_strip.py ../../assets/font-strip.bmp
	@cd tools/art && $(ART_PYTHON) snow_sheets.py ../../assets/snow-mask.bmp ../../assets/snow-colour.bmp
	@cd tools/art && $(ART_PYTHON) icons.py ../../assets
	@cd tools/art && $(ART_PYTHON) icon_group.py ../../assets
	@cd tools/art && $(ART_PYTHON) title.py ../../assets/title.png
	@cd tools/art && $(ART_PYTHON) background.py ../../assets/background.png
