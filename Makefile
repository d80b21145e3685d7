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

# Release build of the benchmarks; prints the goals with the measured ratios and draws
# the per-element cost of the table notation into build-bench/table_notation.png.
bench:
	@tools/install-deps.sh gnuplot-nox
	cmake -S . -B build-bench -G Ninja -DCMAKE_BUILD_TYPE=Release -DVYX_BENCH=ON $(CMAKE_FLAGS)
	cmake --build build-bench -j $(JOBS) --target vyx_bench
	build-bench/bench/vyx_bench --chart_data=build-bench/table_notation.dat $(BENCH_ARGS)
	gnuplot -e "data='build-bench/table_notation.dat'; out='build-bench/table_notation.png'" bench/table_notation.gp
