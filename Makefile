# make run   - install what is missing, build (Release), start the whiteboard (arguments in ARGS=)
# make test  - install what is missing, build (Debug, ASan + UBSan), run every test
# make check-format - clang-format check of the C++ files changed since BASE= (default: HEAD's parent)
# make bench - install what is missing, build the benchmarks (Release), run them
# make fuzz  - build the libFuzzer targets with clang and run each for FUZZ_SECONDS
# make oracle - lay out random box trees (ORACLE_TREES of each kind) and the hand-written cases in
#               headless Chromium and compare the box layout engine with them

JOBS ?= $(shell nproc)
FUZZ_SECONDS ?= 60
# Allocations the window system, GPU driver and font libraries keep until exit are not the targets' leaks.
FUZZ_LSAN_OPTIONS := suppressions=$(CURDIR)/platform/window/testing/lsan.supp:print_suppressions=0
CMAKE_GEN := -G Ninja
PROGRAM := build/release/tolvane/tolvane-app/tolvane

.PHONY: run test check-format bench fuzz oracle setup build-release build-test build-bench build-fuzz clean

setup:
	scripts/setup

build-release: setup
	cmake -S . -B build/release $(CMAKE_GEN) -DCMAKE_BUILD_TYPE=Release -DTOLVANE_TESTS=OFF
	cmake --build build/release -j $(JOBS)

run: build-release
	$(PROGRAM) $(ARGS)

build-test: setup
	cmake -S . -B build/test $(CMAKE_GEN) -DCMAKE_BUILD_TYPE=Debug -DTOLVANE_SANITIZE=ON
	cmake --build build/test -j $(JOBS)

test: build-test
	cd build/test && ctest --output-on-failure -j $(JOBS) --timeout 600

check-format: setup
	scripts/check-format $(BASE)

build-bench: setup
	cmake -S . -B build/bench $(CMAKE_GEN) -DCMAKE_BUILD_TYPE=Release -DTOLVANE_TESTS=OFF -DTOLVANE_BENCH=ON
	cmake --build build/bench -j $(JOBS)

bench: build-bench
	@set -e; for b in build/bench/bench/*_bench; do echo "== $$b"; $$b; done

build-fuzz:
	scripts/setup fuzz
	cmake -S . -B build/fuzz $(CMAKE_GEN) -DCMAKE_BUILD_TYPE=RelWithDebInfo -DTOLVANE_TESTS=OFF \
	  -DTOLVANE_FUZZ=ON -DCMAKE_C_COMPILER=clang-19 -DCMAKE_CXX_COMPILER=clang++-19
	cmake --build build/fuzz -j $(JOBS)

# Each target also reads the seeds and the inputs that once crashed it, committed beside its source
# (<library>/fuzz/corpus/<target> and <library>/fuzz/crashers/<target>, the target's name without
# "fuzz_"); new inputs go to the first folder only, so the committed ones stay as they are.
fuzz: build-fuzz
	@set -e; for f in build/fuzz/fuzz/fuzz_*; do \
	  name=$$(basename $$f); mkdir -p build/fuzz/corpus/$$name; \
	  seeds=$$(find platform shared tolvane quorvel -type d \( -path "*/fuzz/corpus/$${name#fuzz_}" \
	    -o -path "*/fuzz/crashers/$${name#fuzz_}" \) 2>/dev/null); \
	  echo "== $$name"; LSAN_OPTIONS=$(FUZZ_LSAN_OPTIONS) $$f -max_total_time=$(FUZZ_SECONDS) -timeout=10 \
	    build/fuzz/corpus/$$name $$seeds; done

clean:
	rm -rf build

ORACLE_SEED ?= 1000
ORACLE_TREES ?= 1000
ORACLE_DIR := build/oracle
oracle:
	scripts/setup oracle
	cmake -S . -B build/test $(CMAKE_GEN) -DCMAKE_BUILD_TYPE=Debug -DTOLVANE_SANITIZE=ON
	cmake --build build/test -j $(JOBS) --target platform_boxlayout_tests
	mkdir -p $(ORACLE_DIR)
	python3 platform/boxlayout/oracle/generate.py $(ORACLE_DIR)/cases.json --cases platform/boxlayout/oracle/cases.json
	@set -e; for kind in flex block grid mixed; do \
	  python3 platform/boxlayout/oracle/generate.py $(ORACLE_DIR)/$$kind.json --kind $$kind \
	    --random $(ORACLE_TREES) --seed $(ORACLE_SEED); done
	BOXLAYOUT_ORACLE_DIR=$(ORACLE_DIR) build/test/platform/boxlayout/platform_boxlayout_tests \
	  --gtest_filter='ChromiumOracle.*'
