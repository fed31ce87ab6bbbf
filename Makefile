# Thin driver over CMake: `make demo` converts the bundled sample, `make test` runs every test;
# `make check-sanitize`, `make lint` and `make fuzz` are the deeper checks, `make bench` prints
# the performance figures.
BUILD ?= build
JOBS ?= $(shell nproc 2>/dev/null || echo 2)
CMAKE_FLAGS ?=

.PHONY: all build demo test bench clean windows test-windows check-sanitize fuzz lint

all: build

build:
	cmake -S . -B $(BUILD) $(CMAKE_FLAGS)
	cmake --build $(BUILD) -j $(JOBS)

demo: build
	$(BUILD)/app/tv2bk samples/editor-help.tav $(BUILD)/editor-help.hlp
	@echo
	@echo "Converted samples/editor-help.tav into $(BUILD)/editor-help.hlp"

test: build
	ctest --test-dir $(BUILD) --output-on-failure -j $(JOBS)

# The whole test suite once more, built with AddressSanitizer and UndefinedBehaviorSanitizer in
# a build directory of its own; any finding fails the test that meets it.
SANITIZE_BUILD ?= build-sanitize
check-sanitize:
	cmake -S . -B $(SANITIZE_BUILD) -DTV2BK_SANITIZE=ON $(CMAKE_FLAGS)
	cmake --build $(SANITIZE_BUILD) -j $(JOBS)
	ASAN_OPTIONS=abort_on_error=0:detect_leaks=1:strict_string_checks=1 \
	UBSAN_OPTIONS=print_stacktrace=1 \
	  ctest --test-dir $(SANITIZE_BUILD) --output-on-failure -j $(JOBS)

# Each libFuzzer target for FUZZ_SECONDS, built with clang in a build directory of its own.
# New inputs collect in $(FUZZ_BUILD)/corpus; the committed seeds in fuzz/corpus stay as they are.
FUZZ_BUILD ?= build-fuzz
FUZZ_SECONDS ?= 60
fuzz:
	cmake -S . -B $(FUZZ_BUILD) -DCMAKE_CXX_COMPILER=clang++ -DTV2BK_FUZZ=ON \
	  -DTV2BK_BUILD_TESTS=OFF -DTV2BK_BUILD_BENCHMARKS=OFF $(CMAKE_FLAGS)
	cmake --build $(FUZZ_BUILD) -j $(JOBS)
	bash fuzz/run.sh $(FUZZ_BUILD) $(FUZZ_SECONDS)

# clang-tidy (.clang-tidy) and cppcheck over the product code, from CMake's compile commands.
LINT_BUILD ?= build-lint
lint:
	cmake -S . -B $(LINT_BUILD) -DCMAKE_EXPORT_COMPILE_COMMANDS=ON -DTV2BK_BUILD_TESTS=OFF \
	  -DTV2BK_LTO=OFF -DTV2BK_BUILD_BENCHMARKS=OFF \
	  $(CMAKE_FLAGS)
	bash tools/lint.sh $(LINT_BUILD)

# Throughput, memory and terminal figures against cat and sed, then the micro-benchmarks.
bench: build
	bash bench/run.sh $(BUILD)

clean:
	rm -rf $(BUILD) $(WINDOWS_BUILD) $(SANITIZE_BUILD) $(FUZZ_BUILD) $(LINT_BUILD)

# Installation and releases. `make install PREFIX=~/.local` (DESTDIR is honoured too);
# `make package` leaves tv2bk_<version>_<arch>.deb and tv2bk-dev_... in $(BUILD)/package,
# built with dpkg-buildpackage from the tracked files; `make dist` writes
# $(BUILD)/tv2bk-<version>.tar.gz from the last commit.
PREFIX ?= /usr/local
VERSION := $(shell bash tools/version.sh)

.PHONY: install package dist check-install check-package check-dist check-reproducible

install: build
	cmake --install $(BUILD) --prefix $(PREFIX)

package:
	JOBS=$(JOBS) bash tools/package-deb.sh $(BUILD)/package

dist:
	bash tools/dist.sh $(BUILD)

# Install into a scratch prefix, run the command, build the examples against it.
check-install: build
	bash tests/install_test.sh $(BUILD)

# Lintian on the packages, then unpack them into a scratch root, run and build against them.
check-package: package
	bash tests/package_test.sh $(BUILD)/package

# Unpack the source tarball in a scratch folder and run make demo and make test there.
check-dist: dist
	JOBS=$(JOBS) bash tests/dist_test.sh $(BUILD)/tv2bk-$(VERSION).tar.gz

# Two package builds from two clones, at different times, umasks, time zones and locales.
check-reproducible:
	JOBS=$(JOBS) bash tests/reproducible_test.sh

# The native Windows build, cross-compiled with mingw-w64; its tests run under wine.
WINDOWS_BUILD ?= build-windows

windows:
	cmake -S . -B $(WINDOWS_BUILD) -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64.cmake $(CMAKE_FLAGS)
	cmake --build $(WINDOWS_BUILD) -j $(JOBS) --target tv2bk-commands
	@echo "Built $(WINDOWS_BUILD)/app/tv2bk.exe"

# The zip for Windows: the commands, LICENSE, README and the manual pages as text; its test
# converts the sample with the unpacked tv2bk.exe under wine.
.PHONY: package-windows check-package-windows
package-windows: windows
	bash tools/package-windows.sh $(WINDOWS_BUILD) $(WINDOWS_BUILD)

check-package-windows: package-windows
	cmake/wine-session.sh bash tests/windows_zip_test.sh $(WINDOWS_BUILD)

test-windows: windows
	cmake --build $(WINDOWS_BUILD) -j $(JOBS)
	cmake/wine-session.sh ctest --test-dir $(WINDOWS_BUILD) --output-on-failure -j $(JOBS)
	@grep -h '^skipped on Windows' $(WINDOWS_BUILD)/Testing/Temporary/LastTest.log || true
