# Front door of the klv build. `make` builds build/klv; `make test` builds and
# runs every test in an optimised build and in a sanitizer build.
BUILD      ?= build
ASAN_BUILD ?= build-asan
FUZZ_BUILD ?= build-fuzz
# Seconds each fuzz target runs for in `make fuzz`; 0 builds them only.
FUZZ_SECONDS ?= 60
FUZZ_TARGETS ?=
PREFIX     ?= /usr/local
CTEST_JOBS ?= 6
CMAKE_ARGS ?=

SANITIZER_ENV = ASAN_OPTIONS=detect_leaks=1:halt_on_error=1:exitcode=86 \
                UBSAN_OPTIONS=halt_on_error=1:print_stacktrace=1:exitcode=87

.PHONY: all deps configure test test-asan test-release bench install package demo fuzz clean

all: deps $(BUILD)/build.ninja
	cmake --build $(BUILD)

deps:
	@scripts/install-deps

$(BUILD)/build.ninja:
	cmake -S . -B $(BUILD) -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo $(CMAKE_ARGS)

$(ASAN_BUILD)/build.ninja:
	cmake -S . -B $(ASAN_BUILD) -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DKLV_SANITIZE=ON $(CMAKE_ARGS)

test-asan: deps $(ASAN_BUILD)/build.ninja
	cmake --build $(ASAN_BUILD)
	cd $(ASAN_BUILD) && $(SANITIZER_ENV) ctest -j$(CTEST_JOBS) --output-on-failure

test-release: all
	cd $(BUILD) && ctest -j$(CTEST_JOBS) --output-on-failure

# The sanitizer run comes first so that the last lines are the optimised
# build's CTest summary.
test: test-asan test-release

bench: all
	scripts/bench

# Installs klv, klv-sandbox, the completion files and klv(1) under PREFIX
# (DESTDIR is honoured for staged installs).
install: all
	cmake --install $(BUILD) --prefix $(PREFIX)

# Builds build/klv_<version>_<arch>.deb with its runtime dependencies declared.
package: all
	cd $(BUILD) && cpack -G DEB

# Builds klv and the local service only, then runs a scripted session against it.
demo: deps $(BUILD)/build.ninja
	cmake --build $(BUILD) --target klv klv-sandbox
	scripts/demo $(BUILD)

# Builds the libFuzzer programs (clang, in $(FUZZ_BUILD)) and runs each target
# for FUZZ_SECONDS seconds, one after another.
fuzz:
	@scripts/install-deps fuzz
	scripts/fuzz $(FUZZ_BUILD) $(FUZZ_SECONDS) $(FUZZ_TARGETS)

clean:
	rm -rf $(BUILD) $(ASAN_BUILD) $(FUZZ_BUILD)
