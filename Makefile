# Thin driver over CMake: `make demo` converts the bundled sample, `make test` runs every test.
BUILD ?= build
JOBS ?= $(shell nproc 2>/dev/null || echo 2)
CMAKE_FLAGS ?=

.PHONY: all build demo test clean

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
	rm -rf $(BUILD)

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
