# The two commands: `make run` builds and starts Veltrin, `make test` builds and runs every test.
BUILD ?= build
JOBS  ?= $(shell nproc)

.PHONY: run test bench deps configure build clean check-format

deps:
	bash scripts/deps

configure: deps
	cmake -S . -B $(BUILD) -G Ninja

build: configure
	cmake --build $(BUILD) -j $(JOBS)

run: build
	$(BUILD)/Veltrin.app/Contents/bin/Veltrin

# After the run, the skipped cases and their reasons (CTest only counts the
# executables that skipped some); the exit code stays the one of ctest.
test: build
	cd $(BUILD) && { QT_QPA_PLATFORM=offscreen QT_QUICK_BACKEND=software ctest --output-on-failure -j $(JOBS); \
	  status=$$?; sh $(CURDIR)/tests/support/skipped-tests.sh Testing/Temporary/LastTest.log; exit $$status; }

bench: deps
	cmake -S . -B $(BUILD) -G Ninja -DVELTRIN_BENCHMARKS=ON
	cmake --build $(BUILD) -j $(JOBS) --target benchmarks
	for b in $(BUILD)/bench/*_bench; do QT_QPA_PLATFORM=offscreen QT_QUICK_BACKEND=software $$b || exit 1; done

clean:
	rm -rf $(BUILD)

# Fails when a C++ file differs from what .clang-format makes of it (scripts/check-format --fix mends it).
check-format: deps
	bash scripts/check-format
