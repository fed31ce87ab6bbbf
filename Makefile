# Thin driver over CMake: `make demo` converts the bundled sample, `make test` runs every test,
# `make bench` prints the performance figures.
BUILD ?= build
JOBS ?= $(shell nproc 2>/dev/null || echo 2)
CMAKE_FLAGS ?=

.PHONY: all build demo test bench clean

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

# Throughput, memory and terminal figures against cat and sed, then the micro-benchmarks.
bench: build
	bash bench/run.sh $(BUILD)

clean:
	rm -rf $(BUILD)
