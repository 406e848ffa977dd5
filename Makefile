# Everything from a fresh Debian 12 machine: `make demo` and `make check`.
JOBS ?= $(shell nproc)
# No single test may hang a run: each ends as failed after this many seconds.
TEST_TIMEOUT ?= 300
CMAKE_GEN := -G Ninja

.PHONY: all deps build demo check check-release check-sanitize check-fuzz check-m32 windows check-windows check-editors check-cluster bench package clean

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
check: deps check-release check-sanitize check-fuzz check-m32 check-windows check-cluster

check-release: deps
	cmake -S . -B build $(CMAKE_GEN) -DCMAKE_BUILD_TYPE=Release
	cmake --build build -j $(JOBS)
	ctest --test-dir build --output-on-failure -j $(JOBS) --timeout $(TEST_TIMEOUT)

# corvane batch through a one-machine Slurm that the script starts and stops
# (as root; it installs slurm-wlm and munge when they are missing).
check-cluster: deps
	cmake -S . -B build $(CMAKE_GEN) -DCMAKE_BUILD_TYPE=Release
	cmake --build build -j $(JOBS) --target corvane
	bash scripts/check-cluster build/bin/corvane

# Light optimisation and line tables only: a third less compile time than
# -O2 -g, and the sanitizers' reports still name file and line.
SANITIZE_OPT ?= -O1 -g1
check-sanitize: deps
	cmake -S . -B build-asan $(CMAKE_GEN) -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCORVANE_SANITIZE=ON \
	  "-DCMAKE_CXX_FLAGS_RELWITHDEBINFO=$(SANITIZE_OPT)" "-DCMAKE_C_FLAGS_RELWITHDEBINFO=$(SANITIZE_OPT)"
	cmake --build build-asan -j $(JOBS)
	ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
	  ctest --test-dir build-asan --output-on-failure -j $(JOBS) --timeout $(TEST_TIMEOUT)

# The libFuzzer targets (clang, ASan + UBSan): the profile reader for half a
# minute, the engine's geometry for a quarter of a minute, then the tool's
# input layer on clips of six containers, mutated, for 25 seconds (longer
# runs: FUZZ_SECONDS=600 make check-fuzz); any crash, abort, hang, leak or
# sanitizer report fails. A log is shown only then.
FUZZ_SECONDS ?= 30
GEOMETRY_FUZZ_SECONDS ?= 15
MEDIA_FUZZ_SECONDS ?= 25
# $(call run-fuzzer,target,seconds,seed folder or empty,extra libFuzzer options)
define run-fuzzer
	rm -rf build-fuzz/corpus-$(1) && mkdir -p build-fuzz/corpus-$(1)
	$(if $(3),cp $(3)/* build-fuzz/corpus-$(1)/)
	@echo "fuzzing $(1) for $(2) seconds"
	@ASAN_OPTIONS=detect_leaks=1 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
	  ./build-fuzz/bin/$(1) -max_total_time=$(2) $(4) -timeout=10 -artifact_prefix=build-fuzz/ \
	  build-fuzz/corpus-$(1) >build-fuzz/$(1).log 2>&1 \
	  || { tail -n 60 build-fuzz/$(1).log; echo "check-fuzz: $(1) failed (log: build-fuzz/$(1).log)"; exit 1; }
	@tail -n 1 build-fuzz/$(1).log
endef
check-fuzz: deps
	cmake -S . -B build-fuzz $(CMAKE_GEN) -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ \
	  -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCORVANE_SANITIZE=ON -DCORVANE_FUZZ=ON -DCORVANE_CORE_ONLY=ON
	cmake --build build-fuzz -j $(JOBS) --target profiles_fuzz geometry_fuzz media_fuzz
	$(call run-fuzzer,profiles_fuzz,$(FUZZ_SECONDS),fuzz/corpus/profiles,-dict=fuzz/profiles.dict -max_len=4096)
	$(call run-fuzzer,geometry_fuzz,$(GEOMETRY_FUZZ_SECONDS),,-max_len=256 -len_control=0)
	fuzz/make-media-corpus build-fuzz/media-seeds
	$(call run-fuzzer,media_fuzz,$(MEDIA_FUZZ_SECONDS),build-fuzz/media-seeds,-max_len=16384)

# The 32-bit x86 core (engine, plug-in, profiles and their tests) as the
# 32-bit deliverable builds it; where the kernel cannot start 32-bit programs
# the tests run under qemu-i386.
# The exhaustive colour sweeps run in the 64-bit builds; under an emulator
# they would take minutes and prove nothing the same code has not shown there.
M32_SKIP := FamiliesDifferByAtMostOneUnitOver
M32_CONFIGURE := $(CMAKE_GEN) -DCMAKE_BUILD_TYPE=Release \
  -DCMAKE_TOOLCHAIN_FILE=cmake/m32-toolchain.cmake -DCORVANE_CORE_ONLY=ON
check-m32: deps
	cmake -S . -B build-m32 $(M32_CONFIGURE)
	cmake --build build-m32 -j $(JOBS)
	ctest --test-dir build-m32 --output-on-failure -j $(JOBS) --timeout $(TEST_TIMEOUT) -E "$(M32_SKIP)"

# The Windows modules, cross-built with mingw-w64 from the same sources:
# build-win32/bin/Corvane.dll (32-bit x86) and build-win64/bin/Corvane64.dll
# (x86-64).
WIN_CONFIGURE := $(CMAKE_GEN) -DCMAKE_BUILD_TYPE=Release -DCORVANE_CORE_ONLY=ON
windows: deps
	cmake -S . -B build-win32 $(WIN_CONFIGURE) -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-i686.cmake
	cmake --build build-win32 -j $(JOBS) --target corvane_plugin
	cmake -S . -B build-win64 $(WIN_CONFIGURE) -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-x86_64.cmake
	cmake --build build-win64 -j $(JOBS) --target corvane_plugin

# Both modules checked statically (exports, imports, the PIPL resource against
# the Linux module's list); then, for each module, the Wine part: the module
# rendering the same frames as the Linux library of its width, byte for byte,
# and the engine, platform and plug-in suites of its build under Wine, in an
# X server of their own for the window tests (true colour, so that the
# dialogs' captures show the preview as it is). The 32-bit module runs under
# 32-bit Wine, through qemu-i386 where the kernel cannot start 32-bit
# programs (tests/windows/with-i386-programs, itself checked first); where
# that route cannot be set up, it is checked statically only. The output
# says which ran.
WINE_XVFB := xvfb-run -a -s "-screen 0 1280x1024x24"
check-windows: windows
	cmake -S . -B build $(CMAKE_GEN) -DCMAKE_BUILD_TYPE=Release
	cmake --build build -j $(JOBS) --target corvane_plugin corvane_render_probe
	python3 tests/windows/check-modules build/lib/Corvane64.so \
	  build-win32/bin/Corvane.dll:i386 build-win64/bin/Corvane64.dll:amd64
	cmake --build build-win64 -j $(JOBS)
	$(WINE_XVFB) tests/windows/check-under-wine build build-win64 $(JOBS) $(TEST_TIMEOUT)
	cmake -S . -B build-m32 $(M32_CONFIGURE)
	cmake --build build-m32 -j $(JOBS) --target corvane_plugin corvane_render_probe
	cmake --build build-win32 -j $(JOBS)
	tests/windows/with-i386-programs-test
	tests/windows/with-i386-programs \
	  $(WINE_XVFB) tests/windows/check-under-wine build-m32 build-win32 $(JOBS) $(TEST_TIMEOUT) --32

# Every benchmark, repeated; then the tables of kernel throughput per
# instruction-set level and of frames per second per family and level.
# Speed against ffmpeg's denoisers: bench/compare-peers.
BENCH_REPETITIONS ?= 3
bench: build
	./build/bin/corvane_bench --benchmark_repetitions=$(BENCH_REPETITIONS) --benchmark_report_aggregates_only=true \
	  --benchmark_out=build/bench.json --benchmark_out_format=json
	@python3 bench/summarize build/bench.json

# A Debian package of the tool, the plug-in and the frei0r module:
# build/packages/corvane_<version>_<arch>.deb
package: build
	cd build && cpack -G DEB -B packages

# Corvane in Kdenlive and Shotcut, with the package installed on this machine:
# each editor finds the filter and applies it to a clip under Xvfb (pictures in
# docs/) and saves its project; melt renders those and written projects
# through the filter. Not part of check: it installs both editors (and the
# package) system-wide.
check-editors: package
	bash scripts/check-editors "$$(ls -t build/packages/corvane_*.deb | head -n 1)" docs

clean:
	rm -rf build build-asan build-fuzz build-m32 build-win32 build-win64
