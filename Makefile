# Thin wrapper: set-up, build, run and test. CMake does the real work.
BUILD ?= build
JOBS ?= $(shell nproc)
CMAKE_FLAGS ?= -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo

.PHONY: all deps run-deps configure program-configure build program run install test check format preview screenshot bench package package-check clean

all: build

# Everything the tests, checks and the package need too.
deps:
	@bash scripts/install-deps all

# Only what building and running the program needs.
run-deps:
	@bash scripts/install-deps run

configure: deps
	@cmake -S . -B $(BUILD) $(CMAKE_FLAGS) -DOSTREL_BUILD_TESTS=ON -DOSTREL_BUILD_BENCH=ON >/dev/null

# Without the test suite and the benchmarks, whose libraries a user's machine need not have.
program-configure: run-deps
	@cmake -S . -B $(BUILD) $(CMAKE_FLAGS) -DOSTREL_BUILD_TESTS=OFF -DOSTREL_BUILD_BENCH=OFF >/dev/null

build: configure
	@[ -x $(BUILD)/tests/ostrel_unit_tests ] || echo "Building ostrel and its tests: the first build takes ten minutes or more."
	@cmake --build $(BUILD) -j $(JOBS)

# The program alone: the tests and benchmarks are built by `make test` and `make bench`.
program: program-configure
	@[ -x $(BUILD)/ostrel ] || echo "Building ostrel: the first build takes several minutes."
	@cmake --build $(BUILD) -j $(JOBS) --target ostrel

run: program
	$(BUILD)/ostrel $(ARGS)

# Into PREFIX (~/.local by default, whose bin/ Debian puts on PATH at the next login): the
# program, its manual page, the user guide and the menu entry. `sudo make install PREFIX=/usr/local`
# for every user; the Debian package (`make package`) is the other way.
PREFIX ?= $(HOME)/.local
install: program
	@cmake --build $(BUILD) -j $(JOBS) --target ostrel_packaging_docs
	@cmake --install $(BUILD) --prefix $(PREFIX)
	@echo "ostrel is installed: $(PREFIX)/bin/ostrel"

test: build
	cd $(BUILD) && QT_QPA_PLATFORM=offscreen ctest --output-on-failure -j $(JOBS) --timeout 300

# The source's shape: includes only downwards through the layers, and the layout of .clang-format.
check: deps
	@python3 scripts/check-layers >/dev/null && echo "layers: no include upward or sideways"
	@bash scripts/check-format

format: deps
	@bash scripts/check-format --fix

# The windows on fakes with typical values, to look at (needs a display): ARGS=audio shows the
# audio windows, ARGS="--menu --message --seconds 10" and so on.
preview: configure
	@cmake --build $(BUILD) -j $(JOBS) --target ostrel_preview
	$(BUILD)/tests/ostrel_preview $(ARGS)

# The README's pictures of the window: the operator's and the station's, linked, each lamp and
# field set by the program's own handlers on fakes, drawn offscreen at twice the size.
SCREENSHOT = QT_QPA_PLATFORM=offscreen QT_SCALE_FACTOR=2 QT_LOGGING_RULES="ostrel.*=false" $(BUILD)/tests/ostrel_preview
screenshot: configure
	@cmake --build $(BUILD) -j $(JOBS) --target ostrel_preview
	@$(SCREENSHOT) connected --screenshot docs/window-operator.png >/dev/null
	@$(SCREENSHOT) station --screenshot docs/window-station.png >/dev/null
	@echo "docs/window-operator.png and docs/window-station.png written"

# Every benchmark, summed up in one Markdown table (the Performance section of DEVELOPERS.md).
bench: build
	@python3 scripts/bench-table $(BUILD)/bench

package: build
	cd $(BUILD) && cpack

# The package as Debian's lintian sees it: fails on any error.
package-check: package
	@bash scripts/check-package $(BUILD)

clean:
	rm -rf $(BUILD)

# Fuzzing and the sanitizer run build in folders of their own, with their own compilers and flags.
FUZZ_BUILD ?= build-fuzz
ASAN_BUILD ?= build-asan
FUZZ_SECONDS ?= 60
FUZZ_TARGETS ?= arrival cat open settings securelink
SANITIZER_FLAGS = -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DOSTREL_BUILD_BENCH=OFF
SANITIZER_ENV = ASAN_OPTIONS=detect_stack_use_after_return=1:check_initialization_order=1 \
	LSAN_OPTIONS=suppressions=$(CURDIR)/fuzz/lsan.supp:print_suppressions=0 \
	UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1

.PHONY: fuzz test-asan arm64-deps arm64-configure package-arm64 package-check-arm64 test-arm64

fuzz: deps
	@cmake -S . -B $(FUZZ_BUILD) $(SANITIZER_FLAGS) -DCMAKE_CXX_COMPILER=clang++ -DOSTREL_FUZZ=ON >/dev/null
	@cmake --build $(FUZZ_BUILD) -j $(JOBS) $(addprefix --target fuzz_,$(FUZZ_TARGETS))
	@bash fuzz/run $(FUZZ_BUILD) $(FUZZ_SECONDS) $(FUZZ_TARGETS)

# The unit tests once under AddressSanitizer and UndefinedBehaviorSanitizer.
test-asan: deps
	@cmake -S . -B $(ASAN_BUILD) $(SANITIZER_FLAGS) -DOSTREL_SANITIZE=ON >/dev/null
	@cmake --build $(ASAN_BUILD) -j $(JOBS) --target ostrel_unit_tests
	cd $(ASAN_BUILD) && QT_QPA_PLATFORM=offscreen $(SANITIZER_ENV) \
		ctest --output-on-failure -j $(JOBS) --timeout 300 -L '^unit$$' --no-tests=error

# arm64, for a station on a Raspberry Pi: cross-built here (cmake/aarch64-linux-gnu.cmake) and
# run under qemu-user. Its own folder; the program and the unit tests only.
ARM64_BUILD ?= build-arm64
ARM64_FLAGS = $(CMAKE_FLAGS) -DCMAKE_TOOLCHAIN_FILE=$(CURDIR)/cmake/aarch64-linux-gnu.cmake -DOSTREL_BUILD_BENCH=OFF

arm64-deps:
	@bash scripts/install-deps arm64

arm64-configure: arm64-deps
	@cmake -S . -B $(ARM64_BUILD) $(ARM64_FLAGS) -DOSTREL_BUILD_TESTS=ON \
		-DOSTREL_NATIVE_BUILD=$(abspath $(BUILD)) >/dev/null

# $(ARM64_BUILD)/ostrel_VERSION_arm64.deb
package-arm64: arm64-configure
	@[ -x $(ARM64_BUILD)/ostrel ] || echo "Cross-building ostrel for arm64: the first build takes ten minutes or more."
	@cmake --build $(ARM64_BUILD) -j $(JOBS) --target ostrel ostrel_packaging_docs
	cd $(ARM64_BUILD) && cpack

package-check-arm64: package-arm64
	@bash scripts/check-package $(ARM64_BUILD)

# Under qemu-user: the unit tests (no X server: Qt's offscreen platform), and a station of the
# arm64 build keyed by an operator of this machine's build ($(BUILD)) through the link.
# Debian 12's qemu-user (7.2) refuses the clone(CLONE_PIDFD) with which Qt's QProcess starts a
# program, so the one unit test that runs a program (openssl) cannot run under it.
ARM64_NOT_EMULATED = ^PreSealedAtOperator\.TheOpensslCommandOpensTheTextsSealedAhead$$
test-arm64: configure arm64-configure
	@cmake --build $(BUILD) -j $(JOBS) --target ostrel_emulated_station_tests
	@cmake --build $(ARM64_BUILD) -j $(JOBS) --target ostrel ostrel_unit_tests ostrel_nullmodem
	cd $(ARM64_BUILD) && QT_QPA_PLATFORM=offscreen ctest --output-on-failure -j $(JOBS) --timeout 300 \
		-L '^unit$$' -E '$(ARM64_NOT_EMULATED)' --no-tests=error --output-junit unit-tests.xml
	@python3 -c 'import sys, xml.etree.ElementTree as x; s = x.parse(sys.argv[1]).getroot(); \
		n, k = int(s.get("tests")), int(s.get("skipped")); \
		print(f"arm64 unit tests under qemu: {n - k} passed, {k} skipped; left out: {sys.argv[2]}")' \
		$(ARM64_BUILD)/unit-tests.xml '$(ARM64_NOT_EMULATED)'
	cd $(ARM64_BUILD) && ctest --output-on-failure -L '^emulated$$' --no-tests=error
