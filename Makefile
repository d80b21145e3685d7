# Quick start: `make demo` runs the command-line host on examples; `make test` runs every test.
# MODULE_ONLY=1 builds the module and the stand-in host libraries alone (no GoogleTest,
# readline or Benchmark); CMAKE_FLAGS adds cmake arguments, and a change of them is
# honoured on the next make. NO_DEPS=1 skips the check for Debian packages.
BUILD ?= build
JOBS ?= $(shell nproc)
CMAKE_FLAGS ?=
MODULE_ONLY ?=
export CMAKE_FLAGS JOBS

ifeq ($(MODULE_ONLY),1)
DEPS := module
ONLY_FLAGS := -DVYX_MODULE_ONLY=ON
else
DEPS := build
ONLY_FLAGS :=
endif

.PHONY: all deps configure build demo package test-reproducible install test test-plain test-asan test-tsan test-fmt-versions test-debian13 fuzz fuzz-corpus golden fuzz-coverage test-scalar test-arm64 bench clean

all: build

deps:
	@tools/install-deps.sh $(DEPS)

# The distribution's build flags, hardening included, as its packages are built with.
configure: deps
	@tools/configure.sh --distribution-flags . $(BUILD) -DCMAKE_BUILD_TYPE=RelWithDebInfo $(ONLY_FLAGS) $(CMAKE_FLAGS)

build: configure
	cmake --build $(BUILD) -j $(JOBS)

demo: build
	@tools/demo.sh $(BUILD)

# Debian packages into $(BUILD)/packages/.
package: build
	@tools/install-deps.sh package
	cd $(BUILD) && cpack

# Two clones of the committed tree at two paths build the same .deb files, byte for byte.
test-reproducible: deps
	@tools/install-deps.sh package
	tests/install/reproducible_test.sh .

# Into PREFIX (default /usr/local), e.g. `make install PREFIX=$HOME/.local`.
install: build
	cmake --install $(BUILD) $(if $(PREFIX),--prefix $(PREFIX))

test-plain: build
	@tools/install-deps.sh package
	cd $(BUILD) && ctest --output-on-failure -j $(JOBS)

test: test-plain test-asan test-tsan fuzz test-scalar test-arm64 test-fmt-versions test-debian13

# Sanitizer builds of the whole tree in build-asan/ and build-tsan/; fuzzing in build-fuzz/.
test-asan:
	@tools/install-deps.sh build
	tools/test-sanitizers.sh asan

test-tsan:
	@tools/install-deps.sh build
	tools/test-sanitizers.sh tsan

fuzz:
	@tools/install-deps.sh build fuzz
	tools/fuzz.sh

# The module and its suites against Debian 13's {fmt} 10.x in build-fmt10/ and sid's 11.x
# in build-fmt11/; the packages are fetched once into /var/cache/vyx-deps/ (tools/fetch-fmt.sh).
test-fmt-versions:
	@tools/install-deps.sh build
	tools/test-fmt-versions.sh

# A fresh minimal Debian 13 root (debootstrap, kept in /var/cache/vyx-debian13/) where HEAD
# runs `make demo` and `make test-plain test-asan` (ccache kept there too); needs root or sudo.
test-debian13:
	@tools/install-deps.sh debian13
	tools/test-debian13.sh

# After long runs (FUZZ_SECONDS=3600 tools/fuzz.sh): the working corpora of build-fuzz/,
# minimised, become the kept corpora of fuzz/corpus/.
fuzz-corpus:
	@tools/install-deps.sh build fuzz
	tools/fuzz.sh --merge
	$(MAKE) golden

# The recorded outcomes of the kept format_diff corpus, made anew by the {fmt} 9.1 build.
golden: build
	rm -f fuzz/golden/format_diff.txt
	FORMAT_DIFF_GOLDEN_WRITE=fuzz/golden/format_diff.txt $(BUILD)/fuzz/fuzz_format_diff fuzz/corpus/format_diff

# Line and branch coverage of the kept corpora in build-coverage/; FILES="render/quote.cpp"
# also lists the lines of those files that no input reached.
fuzz-coverage:
	@tools/install-deps.sh build fuzz coverage
	tools/fuzz-coverage.sh $(FILES)

# The suites on the portable code: every vector path forced off in build-scalar/, and a
# 64-bit ARM cross build in build-arm64/ run under qemu-user.
test-scalar:
	tools/test-portable.sh scalar

test-arm64:
	tools/test-portable.sh arm64

clean:
	rm -rf $(BUILD) build-*

# Release build of the benchmarks; measures every speed goal one way (docs/performance.md):
# pinned to one core, the module alternated call by call with its floor and its peers,
# BENCH_ROUNDS rounds, each side's fastest call. Prints the goals with the measured ratios,
# the references measured in a slow phase and the module's size, and draws the per-element
# cost of the table notation into build-bench/table_notation.png. The fastest time seen for
# each reference is kept in build-bench/fastest_seen.txt. BENCH_ARGS: e.g. --core=5,
# --only=strings,ints, --modules=a.so,b.so (the A/B of module builds).
BENCH_ROUNDS ?= 40
bench:
	@tools/install-deps.sh build bench
	@tools/configure.sh . build-bench -DCMAKE_BUILD_TYPE=Release -DVYX_BENCH=ON $(CMAKE_FLAGS)
	cmake --build build-bench -j $(JOBS) --target vyx_bench fmt_corkrnl_plugin
	build-bench/bench/vyx_bench --rounds=$(BENCH_ROUNDS) --fastest_seen=build-bench/fastest_seen.txt \
	  --chart_data=build-bench/table_notation.dat $(BENCH_ARGS)
	gnuplot -e "data='build-bench/table_notation.dat'; out='build-bench/table_notation.png'" bench/table_notation.gp
