# The front door: `make` builds the release program, `make test` runs every
# test under AddressSanitizer and UndefinedBehaviorSanitizer, `make demo`
# runs kelvarine on the sample sources in examples/. `make fuzz` builds the
# libFuzzer target with clang++ and fuzzes for FUZZ_TIME seconds with
# FUZZ_JOBS processes, going on after a finding; an input that takes more
# than FUZZ_INPUT_TIMEOUT seconds (a loop that does not end) is a finding too;
# findings land in build/fuzz/artifacts/.

JOBS ?= $(shell nproc 2>/dev/null || echo 2)
RELEASE_DIR := build/release
TEST_DIR := build/asan
# A compiler cache, when the machine has one, shares objects between builds
# and checkouts; nothing needs it.
LAUNCHER := $(if $(shell command -v ccache 2>/dev/null),-DCMAKE_CXX_COMPILER_LAUNCHER=ccache,)
SANITIZE := -fsanitize=address,undefined -fno-omit-frame-pointer -fno-sanitize-recover=undefined

FUZZ_DIR := build/fuzz
FUZZ_TIME ?= 60
FUZZ_JOBS ?= 1
FUZZ_INPUT_TIMEOUT ?= 30
FUZZ_SANITIZE := -fsanitize=fuzzer-no-link,address,undefined -fno-omit-frame-pointer -fno-sanitize-recover=undefined -g

.PHONY: all release test demo deps clean fuzz fuzz-build

all: release

# Each build asks only for what it needs: the program alone needs no
# GoogleTest and no gfortran.
deps:
	@sh scripts/ensure-deps.sh test

release:
	@sh scripts/ensure-deps.sh release
	cmake -S . -B $(RELEASE_DIR) -DCMAKE_BUILD_TYPE=Release -DKELVARINE_TESTS=OFF $(LAUNCHER) >/dev/null
	cmake --build $(RELEASE_DIR) -j $(JOBS)

test: deps
	cmake -S . -B $(TEST_DIR) -DCMAKE_BUILD_TYPE=Debug -DKELVARINE_WERROR=ON $(LAUNCHER) \
	  -DCMAKE_CXX_FLAGS="$(SANITIZE) -O1" \
	  -DCMAKE_EXE_LINKER_FLAGS="$(SANITIZE)" >/dev/null
	cmake --build $(TEST_DIR) -j $(JOBS)
	cd $(TEST_DIR) && ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
	  ctest --output-on-failure -j $(JOBS)

fuzz-build:
	CXX=clang++ cmake -S . -B $(FUZZ_DIR) -DCMAKE_BUILD_TYPE=Debug -DKELVARINE_TESTS=OFF -DKELVARINE_FUZZ=ON \
	  -DCMAKE_CXX_FLAGS="$(FUZZ_SANITIZE) -O1" >/dev/null
	cmake --build $(FUZZ_DIR) -j $(JOBS) --target format_fuzz

fuzz: fuzz-build
	mkdir -p $(FUZZ_DIR)/corpus $(FUZZ_DIR)/artifacts
	cd $(FUZZ_DIR) && UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 ./format_fuzz \
	  -max_total_time=$(FUZZ_TIME) -fork=$(FUZZ_JOBS) -ignore_crashes=1 -timeout=$(FUZZ_INPUT_TIMEOUT) \
	  -dict=$(CURDIR)/fuzz/fortran.dict -artifact_prefix=$(CURDIR)/$(FUZZ_DIR)/artifacts/ \
	  corpus $(CURDIR)/fuzz/corpus $(CURDIR)/tests/corpus $(CURDIR)/fuzz/regressions

demo: release
	@sh scripts/demo.sh $(RELEASE_DIR)/kelvarine

clean:
	rm -rf build
