# The front door: `make` builds the release program, `make test` runs every
# test under AddressSanitizer and UndefinedBehaviorSanitizer, `make demo`
# runs kelvarine on the sample sources in examples/.

JOBS ?= $(shell nproc 2>/dev/null || echo 2)
RELEASE_DIR := build/release
TEST_DIR := build/asan
SANITIZE := -fsanitize=address,undefined -fno-omit-frame-pointer -fno-sanitize-recover=undefined

.PHONY: all release test demo deps clean

all: release

deps:
	@sh scripts/ensure-deps.sh

release: deps
	cmake -S . -B $(RELEASE_DIR) -DCMAKE_BUILD_TYPE=Release -DKELVARINE_TESTS=OFF >/dev/null
	cmake --build $(RELEASE_DIR) -j $(JOBS)

test: deps
	cmake -S . -B $(TEST_DIR) -DCMAKE_BUILD_TYPE=Debug -DKELVARINE_WERROR=ON \
	  -DCMAKE_CXX_FLAGS="$(SANITIZE) -O1" \
	  -DCMAKE_EXE_LINKER_FLAGS="$(SANITIZE)" >/dev/null
	cmake --build $(TEST_DIR) -j $(JOBS)
	cd $(TEST_DIR) && ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
	  ctest --output-on-failure -j $(JOBS)

demo: release
	@sh scripts/demo.sh $(RELEASE_DIR)/kelvarine

clean:
	rm -rf build
