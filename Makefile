# Thin driver over CMake: `make demo` converts the bundled sample, `make test` runs every test.
BUILD ?= build
JOBS ?= $(shell nproc 2>/dev/null || echo 2)
CMAKE_FLAGS ?=

.PHONY: all build demo test clean windows test-windows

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

clean:
	rm -rf $(BUILD) $(WINDOWS_BUILD)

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
