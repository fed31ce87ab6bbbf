# Thin driver over CMake: `make demo` converts the bundled sample, `make test` runs every test;
# `make check-sanitize`, `make lint` and `make fuzz` are the deeper checks, `make bench` prints
# the performance figures. Each configuration is a preset of CMakePresets.json, and each build
# directory is the one its preset names (cmake/preset-dir.cmake reads it from there); CMAKE_FLAGS
# adds cache settings to any of them. `make clean` removes them all.
JOBS ?= $(shell nproc 2>/dev/null || echo 2)
CMAKE_FLAGS ?=
# The preset of make, make demo, make test, make bench and the installation: `default`, whose
# warnings are warnings; CI runs them with PRESET=ci, which makes every warning an error.
PRESET ?= default
preset_dir = $(shell cmake -DPRESET=$(1) -P cmake/preset-dir.cmake)
# Taken from the presets, so a setting on the command line (make demo BUILD=x) is overridden
# rather than followed by half the recipe.
override BUILD := $(call preset_dir,$(PRESET))
override SANITIZE_BUILD := $(call preset_dir,sanitize)
override FUZZ_BUILD := $(call preset_dir,fuzz)
override LINT_BUILD := $(call preset_dir,lint)
override WINDOWS_BUILD := $(call preset_dir,windows)
override WEB_BUILD := $(call preset_dir,web)

.PHONY: all build demo test bench clean windows test-windows check-sanitize fuzz lint

all: build

build:
	cmake --preset $(PRESET) $(CMAKE_FLAGS)
	cmake --build --preset $(PRESET) -j $(JOBS)

demo: build
	$(BUILD)/app/tv2bk samples/editor-help.tav $(BUILD)/editor-help.hlp
	@echo
	@echo "Converted samples/editor-help.tav into $(BUILD)/editor-help.hlp"

test: build
	ctest --preset $(PRESET) -j $(JOBS)

# The language server's Node-driven tests, with the pinned packages installed from the
# committed lockfile first.
.PHONY: test-lsp
test-lsp: build
	cd lsp/node && npm ci --no-audit --no-fund
	ctest --preset default -R '^lsp_' --output-on-failure -j $(JOBS)

# The language server's response times and memory against its targets, through the protocol
# (lsp/node/bench.js): never a test, only figures.
.PHONY: bench-lsp
bench-lsp: build
	cd lsp/node && npm ci --no-audit --no-fund
	cd lsp/node && TV2BK_LSP=$(CURDIR)/$(BUILD)/lsp/tv2bk-lsp \
	  TV2BK_GEN_HELP=$(CURDIR)/$(BUILD)/bench/tv2bk-gen-help node bench.js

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
	JOBS=$(JOBS) bash tools/lint.sh $(LINT_BUILD)

# Throughput, memory and terminal figures against cat and sed, then the micro-benchmarks.
bench: build
	bash bench/run.sh $(BUILD)

clean:
	rm -rf $(sort $(shell cmake -P cmake/preset-dir.cmake))

# The command and the checker built as a user builds them in the optimised build types, Release
# and MinSizeRel, with g++ and with clang++, each with warnings as errors, then run on the sample.
BUILD_TYPE_PRESETS := release-gcc minsizerel-gcc release-clang minsizerel-clang

.PHONY: check-build-types
check-build-types:
	JOBS=$(JOBS) CMAKE_FLAGS="$(CMAKE_FLAGS)" bash tests/build_types_test.sh $(foreach p,$(BUILD_TYPE_PRESETS),$(p)=$(call preset_dir,$(p)))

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

# Install into a scratch prefix, run the command, build the examples against it; the same for
# the library built with clang++.
check-install: build
	JOBS=$(JOBS) bash tests/install_test.sh $(BUILD)

# Lintian on the packages, then unpack them into a scratch root, run and build against them.
check-package: package
	bash tests/package_test.sh $(BUILD)/package

# Unpack the source tarball in a scratch folder and run make demo and make test there.
check-dist: dist
	JOBS=$(JOBS) bash tests/dist_test.sh $(BUILD)/tv2bk-$(VERSION).tar.gz

# Two package builds from two clones, on either side of the commit's time, with different
# umasks, time zones and locales.
check-reproducible:
	JOBS=$(JOBS) bash tests/reproducible_test.sh

# The native Windows build, cross-compiled with mingw-w64; its tests run under wine, in a
# private prefix that cmake/wine-session.sh makes for the run.
windows:
	cmake --preset windows $(CMAKE_FLAGS)
	cmake --build --preset windows -j $(JOBS) --target tv2bk-commands
	@echo "Built $(WINDOWS_BUILD)/app/tv2bk.exe and $(WINDOWS_BUILD)/check/tv2bk-check.exe"

# The zip for Windows: the commands, LICENSE, README, doc/*.md and the manual pages as text; its
# test converts the sample with the unpacked tv2bk.exe under wine.
.PHONY: package-windows check-package-windows
package-windows: windows
	bash tools/package-windows.sh $(WINDOWS_BUILD) $(WINDOWS_BUILD)

check-package-windows: package-windows
	cmake/wine-session.sh bash tests/windows_zip_test.sh $(WINDOWS_BUILD)

test-windows: windows
	cmake --build --preset windows -j $(JOBS)
	# Under load wine now and then fails to start a program at all (it ends at once with no
	# output); a failed test is run once more, so a real failure still fails twice.
	cmake/wine-session.sh ctest --preset windows -j $(JOBS) --repeat until-pass:2
	@grep -h '^skipped on Windows' $(WINDOWS_BUILD)/Testing/Temporary/LastTest.log || true

# The browser page, compiled with emscripten (preset "web") into $(WEB_BUILD): the page alone in
# site/ (what is served and packaged), the Node build of both commands in node/.
WEB_PORT ?= 8000

.PHONY: web serve-web test-web package-web bench-web web-npm

# The packages web/package-lock.json pins, installed into web/node_modules/ by npm ci whenever
# they are not those of the lockfile (npm keeps its own record of what it installed).
web-npm:
	@cmp -s web/package-lock.json web/node_modules/.tv2bk-lock || { \
	  (cd web && npm ci --no-audit --no-fund) && cp web/package-lock.json web/node_modules/.tv2bk-lock; }

web: web-npm
	cmake --preset web $(CMAKE_FLAGS)
	cmake --build --preset web -j $(JOBS)
	@echo "Built the page in $(WEB_BUILD)/site/ (make serve-web serves it)"

serve-web: web
	/usr/bin/python3 web/tests/serve.py $(WEB_BUILD)/site $(WEB_PORT)

package-web: web
	cmake --build --preset web --target package-web

# The command-line scripts of tests/ under Node, then the page in headless Chromium.
test-web: package-web build
	ctest --test-dir $(WEB_BUILD)/web --output-on-failure -j $(JOBS)
	@grep -h '^skipped under Node' $(WEB_BUILD)/web/Testing/Temporary/LastTest.log || true
	/usr/bin/python3 -m unittest discover -s web/tests -p '*_test.py' -v
	JOBS=$(JOBS) bash tests/web_reproducible_test.sh

bench-web: web build
	/usr/bin/python3 bench/web_bench.py $(WEB_BUILD)/site $(BUILD)
	/usr/bin/python3 bench/web_edit_bench.py $(WEB_BUILD)/site $(BUILD)

# The VS Code extension of editors/vscode/, packed by the @vscode/vsce its lockfile pins into
# $(BUILD)/vsix/tv2bk-<version>.vsix; its test reads the package as VS Code would install it.
.PHONY: vsix check-vsix
vsix:
	bash tools/package-vsix.sh $(BUILD)/vsix

check-vsix: vsix
	VSIX=$(BUILD)/vsix/tv2bk-$(VERSION).vsix VERSION=$(VERSION) node --test editors/tests/vsix_test.js
