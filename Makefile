# Everything from a fresh Debian 12 machine: `make demo` and `make check`.
JOBS ?= $(shell nproc)
CMAKE_GEN := -G Ninja

.PHONY: all deps build demo check check-release check-sanitize bench clean

all: build

deps:
	@bash scripts/install-deps

build: deps
	cmake -S . -B build $(CMAKE_GEN) -DCMAKE_BUILD_TYPE=Release
	cmake --build build -j $(JOBS)

demo: build
	./build/bin/corvane demo

# Every test in a normal build, then again under AddressSanitizer and
# UndefinedBehaviorSanitizer.
check: deps check-release check-sanitize

check-release: deps
	cmake -S . -B build $(CMAKE_GEN) -DCMAKE_BUILD_TYPE=Release
	cmake --build build -j $(JOBS)
	ctest --test-dir build --output-on-failure -j $(JOBS)

check-sanitize: deps
	cmake -S . -B build-asan $(CMAKE_GEN) -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCORVANE_SANITIZE=ON
	cmake --build build-asan -j $(JOBS)
	ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
	  ctest --test-dir build-asan --output-on-failure -j $(JOBS)

bench: build
	./build/bin/corvane_bench

clean:
	rm -rf build build-asan
