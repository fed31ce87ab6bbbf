# Thin driver over CMake: `make demo` converts the bundled sample, `make test` runs every test;
# `make check-sanitize`, `make lint` and `make fuzz` are the deeper checks, `make bench` prints
# the performance figures. Each configuration is a preset of CMakePresets.json, with the build
# directory it names (build/, build-sanitize/, build-fuzz/, build-lint/, build-windows/);
# CMAKE_FLAGS adds cache settings to any of them.
JOBS ?= $(shell nproc 2>/dev/null || echo 2)
CMAKE_FLAGS ?=
BUILD := build
SANITIZE_BUILD := build-sanitize
FUZZ_BUILD := build-fuzz
LINT_BUILD := build-lint
WINDOWS_BUILD := build-windows

.PHONY: all build demo test bench clean windows test-windows check-sanitize fuzz lint

all: build

build:
	cmake --preset default $(CMAKE_FLAGS)
	cmake --build --preset default -j $(JOBS)

demo: build
	$(BUILD)/app/tv2bk samples/editor-help.tav $(BUILD)/editor-help.hlp
	@echo
	@echo "Converted samples/editor-help.tav into $(BUILD)/editor-help.hlp"

test: build
	ctest --preset default -j $(JOBS)

# The whole test suite once more, built with AddressSanitizer and UndefinedBehaviorSanitizer in
# a build directory of its own; any finding fails the test that meets it.
check-sanitize:
	cmake --preset sanitize $(CMAKE_FLAGS)
	cmake --build --preset sanitize -j $(JOBS)
	ctest --preset sanitize -j $(JOBS)

# Each libFuzzer target for FUZZ_SECONDS, built with clang in a build directory of its own.
# New inputs collect in $(FUZZ_BUILD)/corpus; the committed seeds in fuzz/corpus stay as they are.
FUZZ_SECONDS ?= 60
fuzz:
	cmake --preset fuzz $(CMAKE_FLAGS)
	cmake --build --preset fuzz -j $(JOBS)
	bash fuzz/run.sh $(FUZZ_BUILD) $(FUZZ_SECONDS)

# clang-tidy (.clang-tidy) and cppcheck over the product code, from CMake's compile commands.
lint:
	cmake --preset lint $(CMAKE_FLAGS)
	bash tools/lint.sh $(LINT_BUILD)

# Throughput, memory and terminal figures against cat and sed, then the micro-benchmarks.
bench: build
	bash bench/run.sh $(BUILD)

clean:
	rm -rf $(BUILD) $(WINDOWS_BUILD) $(SANITIZE_BUILD) $(FUZZ_BUILD) $(LINT_BUILD)

# Installation and packages. `make install PREFIX=~/.local` (DESTDIR is honoured too);
# `make package` leaves tv2bk_<version>_<arch>.deb and tv2bk-dev_... in $(BUILD).
PREFIX ?= /usr/local

.PHONY: install package check-install check-package

install: build
	cmake --install $(BUILD) --prefix $(PREFIX)

package: build
	cmake --build $(BUILD) --target package

# Install into a scratch prefix, run the command, build examples/convert-line against it.
check-install: build
	bash tests/install_test.sh $(BUILD)

# Build both packages, unpack them into a scratch root, run and build against what they hold.
check-package: build
	bash tests/package_test.sh $(BUILD)

# The native Windows build, cross-compiled with mingw-w64; its tests run under wine, in a
# private prefix that cmake/wine-session.sh makes for the run.
windows:
	cmake --preset windows $(CMAKE_FLAGS)
	cmake --build --preset windows -j $(JOBS) --target tv2bk
	@echo "Built $(WINDOWS_BUILD)/app/tv2bk.exe"

test-windows: windows
	cmake --build --preset windows -j $(JOBS)
	cmake/wine-session.sh ctest --preset windows -j $(JOBS)
	@grep -h '^skipped on Windows' $(WINDOWS_BUILD)/Testing/Temporary/LastTest.log || true
