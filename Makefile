# The two commands: `make run` builds and starts Veltrin, `make test` builds and runs every test.
BUILD ?= build
JOBS  ?= $(shell nproc)
# Extra cache settings for `configure`; CI passes -DVELTRIN_BENCHMARKS=ON so
# that every benchmark is built (never run) with the tests.
CONFIGURE_FLAGS ?=

.PHONY: run test bench sanitize sanitize-thread deps configure build clean check-format package package-test

deps:
	bash scripts/deps

configure: deps
	cmake -S . -B $(BUILD) -G Ninja $(CONFIGURE_FLAGS)

build: configure
	cmake --build $(BUILD) -j $(JOBS)

run: build
	$(BUILD)/Veltrin.app/Contents/bin/Veltrin

# After the run, the skipped cases and their reasons (CTest only counts the
# executables that skipped some); the exit code stays the one of ctest.
test: build
	cd $(BUILD) && { QT_QPA_PLATFORM=offscreen QT_QUICK_BACKEND=software ctest --output-on-failure -j $(JOBS); \
	  status=$$?; sh $(CURDIR)/tests/support/skipped-tests.sh Testing/Temporary/LastTest.log; exit $$status; }

# The whole suite built with AddressSanitizer and UndefinedBehaviorSanitizer
# in a build folder of its own (the stress test runs 200 takes there); any
# report fails its test. SANITIZE_JOBS keeps the heavy build off a busy machine.
SANITIZE_BUILD ?= build-sanitize
SANITIZE_JOBS  ?= $(JOBS)
sanitize: deps
	cmake -S . -B $(SANITIZE_BUILD) -G Ninja -DVELTRIN_SANITIZE=address,undefined
	cmake --build $(SANITIZE_BUILD) -j $(SANITIZE_JOBS)
	cd $(SANITIZE_BUILD) && { QT_QPA_PLATFORM=offscreen QT_QUICK_BACKEND=software ctest --output-on-failure -j $(SANITIZE_JOBS); \
	  status=$$?; sh $(CURDIR)/tests/support/skipped-tests.sh Testing/Temporary/LastTest.log; exit $$status; }

# The executors and the tests of the take path (dictation, the capture
# session, insertion over the accessibility bus, the clipboard, the keys, the
# end of a take and the take stress) under ThreadSanitizer, in a build folder
# of their own; our queues annotate their hand-offs, and the hand-offs inside
# Qt and GLib, which it cannot see, stay unreported by its options
# (tests/support/thread-sanitizer.supp says how).
THREAD_BUILD ?= build-thread
THREAD_TESTS  = platform_concurrency dictation platform_media platform_accessibility platform_clipboard platform_clipboard_ext platform_input app_stress
thread_targets = $(addsuffix _tests,$(THREAD_TESTS))
sanitize-thread: deps
	cmake -S . -B $(THREAD_BUILD) -G Ninja -DVELTRIN_SANITIZE=thread
	cmake --build $(THREAD_BUILD) -j $(SANITIZE_JOBS) --target $(thread_targets)
	cd $(THREAD_BUILD) && QT_QPA_PLATFORM=offscreen QT_QUICK_BACKEND=software \
	  ctest --output-on-failure -R '^($(subst $(eval) ,|,$(THREAD_TESTS)))$$'

# The Debian package, build/veltrin_<version>_<architecture>.deb, made from a
# Release bundle built in a folder of its own, so build/ keeps its own kind.
# Optimised at -O2, as dpkg-buildflags optimises Debian's packages (GCC 12
# at -O3 warns of std::variant storage "maybe uninitialized" where none is),
# and, being a Release build, hardened as they are (CMakeLists.txt). Its
# version is the project's unless CONFIGURE_FLAGS sets VELTRIN_SHORT_VERSION:
# each run forgets the version an earlier one set.
PACKAGE_BUILD ?= build-package
package: deps
	cmake -S . -B $(PACKAGE_BUILD) -G Ninja -UVELTRIN_SHORT_VERSION -DCMAKE_BUILD_TYPE=Release \
	  "-DCMAKE_CXX_FLAGS_RELEASE=-O2 -DNDEBUG" "-DCMAKE_C_FLAGS_RELEASE=-O2 -DNDEBUG" $(CONFIGURE_FLAGS)
	cmake --build $(PACKAGE_BUILD) -j $(JOBS) --target Veltrin
	mkdir -p $(BUILD)
	cd $(PACKAGE_BUILD) && cpack -D CPACK_OUTPUT_FILE_PREFIX=$(abspath $(BUILD))

# The package's tests (tests/package/) in that Release folder, on the package
# its bundle makes, hardened checks included; CI runs them after the suite.
package-test: package
	cmake --build $(PACKAGE_BUILD) -j $(JOBS) --target package_install_tests
	cd $(PACKAGE_BUILD) && QT_QPA_PLATFORM=offscreen QT_QUICK_BACKEND=software \
	  ctest --output-on-failure -j $(JOBS) -R '^package_'

bench: deps
	cmake -S . -B $(BUILD) -G Ninja -DVELTRIN_BENCHMARKS=ON
	cmake --build $(BUILD) -j $(JOBS) --target benchmarks
	for b in $(BUILD)/bench/*_bench; do QT_QPA_PLATFORM=offscreen QT_QUICK_BACKEND=software $$b || exit 1; done

clean:
	rm -rf $(BUILD)

# Fails when a C++ file differs from what .clang-format makes of it (scripts/check-format --fix mends it).
check-format: deps
	bash scripts/check-format
