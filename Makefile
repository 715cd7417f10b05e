# Korvalune: the two everyday commands are `make run` and `make test`.
BUILD     ?= build
ASAN_BUILD ?= build-asan
JOBS      ?= $(shell nproc)
ROM       ?= $(BUILD)/demo.nes
CMAKE_GEN := -G Ninja

.PHONY: all deps build run test test-fast test-asan bench bench-instructions format clean

all: build

deps:
	@scripts/install-deps.sh

$(BUILD)/build.ninja: | deps
	cmake -S . -B $(BUILD) $(CMAKE_GEN) -DCMAKE_BUILD_TYPE=RelWithDebInfo

build: deps $(BUILD)/build.ninja
	cmake --build $(BUILD) -j $(JOBS)

run: build
	$(BUILD)/korvalune $(ROM)

# Everything: the optimised build, then the same tests under AddressSanitizer and UBSan.
test: test-fast test-asan

test-fast: build
	cd $(BUILD) && ctest --output-on-failure -j $(JOBS) --timeout 600

$(ASAN_BUILD)/build.ninja: | deps
	cmake -S . -B $(ASAN_BUILD) $(CMAKE_GEN) -DCMAKE_BUILD_TYPE=Debug -DKORVALUNE_SANITIZE=ON

test-asan: deps $(ASAN_BUILD)/build.ninja
	cmake --build $(ASAN_BUILD) -j $(JOBS)
	cd $(ASAN_BUILD) && ASAN_OPTIONS=detect_leaks=0 UBSAN_OPTIONS=print_stacktrace=1 \
	  ctest --output-on-failure -j $(JOBS) --timeout 900

bench: build
	$(BUILD)/bench/korvalune_bench $(ROM)

format:
	clang-format -i $$(git ls-files '*.cpp' '*.h')

clean:
	rm -rf $(BUILD) $(ASAN_BUILD)

# Host instructions per emulated frame, counted by callgrind inside the emulation loop only.
BENCH_FRAMES ?= 300
bench-instructions: build
	valgrind --tool=callgrind --toggle-collect=RunBenchFrames --callgrind-out-file=$(BUILD)/callgrind.out \
	  $(BUILD)/bench/korvalune_bench --frames $(BENCH_FRAMES) $(ROM) 2>&1 | grep -E 'Collected|frames'
	@ir=$$(grep -E '^(summary|totals):' $(BUILD)/callgrind.out | head -1 | awk '{print $$2}'); \
	  echo "host instructions per frame: $$((ir / $(BENCH_FRAMES)))"
