# Quick start: `make demo` runs the command-line host on examples; `make test` runs every test.
BUILD ?= build
JOBS ?= $(shell nproc)
CMAKE_FLAGS ?=

.PHONY: all deps build demo test test-plain bench clean

all: build

deps:
	@tools/install-deps.sh

$(BUILD)/build.ninja: | deps
	cmake -S . -B $(BUILD) -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo $(CMAKE_FLAGS)

build: deps $(BUILD)/build.ninja
	cmake --build $(BUILD) -j $(JOBS)

demo: build
	@tools/demo.sh $(BUILD)

test-plain: build
	cd $(BUILD) && ctest --output-on-failure -j $(JOBS)

test: test-plain test-asan test-tsan fuzz

# Sanitizer builds of the whole tree in build-asan/ and build-tsan/; fuzzing in build-fuzz/.
.PHONY: test-asan test-tsan fuzz
test-asan: deps
	JOBS=$(JOBS) tools/test-sanitizers.sh asan

test-tsan: deps
	JOBS=$(JOBS) tools/test-sanitizers.sh tsan

fuzz: deps
	JOBS=$(JOBS) tools/fuzz.sh

clean:
	rm -rf $(BUILD) build-*
