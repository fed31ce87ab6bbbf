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

# The native Windows build, cross-compiled with mingw-w64; its tests run under wine.
WINDOWS_BUILD ?= build-windows

windows:
	cmake -S . -B $(WINDOWS_BUILD) -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64.cmake $(CMAKE_FLAGS)
	cmake --build $(WINDOWS_BUILD) -j $(JOBS) --target tv2bk
	@echo "Built $(WINDOWS_BUILD)/app/tv2bk.exe"

test-windows: windows
	cmake --build $(WINDOWS_BUILD) -j $(JOBS)
	cmake/wine-session.sh ctest --test-dir $(WINDOWS_BUILD) --output-on-failure -j $(JOBS)
	@grep -h '^skipped on Windows' $(WINDOWS_BUILD)/Testing/Temporary/LastTest.log || true

# The browser page, compiled with emscripten into build-web/ (the page at its top, the Node
# build of the command in build-web/node/). emcc runs its helpers with node, which finds
# Debian's acorn under /usr/share/nodejs.
WEB_BUILD ?= build-web
WEB_ENV = NODE_PATH=/usr/share/nodejs$${NODE_PATH:+:$$NODE_PATH}
WEB_PORT ?= 8000

.PHONY: web serve-web test-web package-web bench-web

web:
	$(WEB_ENV) emcmake cmake -S . -B $(WEB_BUILD) -DTV2BK_BUILD_TESTS=OFF \
	  -DTV2BK_BUILD_BENCHMARKS=OFF -DTV2BK_WEB_CLI_TESTS=ON $(CMAKE_FLAGS)
	$(WEB_ENV) cmake --build $(WEB_BUILD) -j $(JOBS) --target web
	@echo "Built the page in $(WEB_BUILD)/ (make serve-web serves it)"

serve-web: web
	/usr/bin/python3 web/tests/serve.py $(WEB_BUILD) $(WEB_PORT)

package-web: web
	$(WEB_ENV) cmake --build $(WEB_BUILD) --target package-web

# The command-line scripts of tests/ under Node, then the page in headless Chromium.
test-web: package-web
	ctest --test-dir $(WEB_BUILD)/web --output-on-failure -j $(JOBS)
	@grep -h '^skipped under Node' $(WEB_BUILD)/web/Testing/Temporary/LastTest.log || true
	/usr/bin/python3 -m unittest discover -s web/tests -p '*_test.py' -v

bench-web: web build
	/usr/bin/python3 bench/web_bench.py $(WEB_BUILD) $(BUILD)
