# Front door of the klv build. `make` builds klv, klv-sandbox, the completion
# files and the manual pages in build/; tests and benchmarks are built only by
# `make test` and `make bench`. Each target first installs the Debian packages
# it needs (scripts/install-deps) when something is missing.
BUILD      ?= build
ASAN_BUILD ?= build-asan
FUZZ_BUILD ?= build-fuzz
# Seconds each fuzz target runs for in `make fuzz`; 0 builds them only.
FUZZ_SECONDS ?= 60
FUZZ_TARGETS ?=
PREFIX     ?= /usr/local
DESTDIR    ?=
CTEST_JOBS ?= 6
CMAKE_ARGS ?=

SANITIZER_ENV = ASAN_OPTIONS=detect_leaks=1:halt_on_error=1:exitcode=86 \
                UBSAN_OPTIONS=halt_on_error=1:print_stacktrace=1:exitcode=87

export CMAKE_ARGS

.PHONY: all test test-asan test-release format bench install uninstall package demo fuzz clean

all:
	@scripts/install-deps build
	scripts/configure $(BUILD)
	cmake --build $(BUILD)

test-asan:
	@scripts/install-deps build test
	scripts/configure $(ASAN_BUILD) -DKLV_SANITIZE=ON -DKLV_BUILD_TESTS=ON
	cmake --build $(ASAN_BUILD) --target all build_tests
	cd $(ASAN_BUILD) && $(SANITIZER_ENV) ctest -j$(CTEST_JOBS) --output-on-failure

test-release:
	@scripts/install-deps build test
	scripts/configure $(BUILD) -DKLV_BUILD_TESTS=ON
	cmake --build $(BUILD) --target all build_tests
	cd $(BUILD) && ctest -j$(CTEST_JOBS) --output-on-failure

# The sanitizer run comes first so that the last lines are the optimised
# build's CTest summary.
test: test-asan test-release

# Lays out every tracked C++ file by .clang-format; make test checks it.
format:
	@scripts/install-deps format
	scripts/format

bench:
	@scripts/install-deps build bench
	scripts/configure $(BUILD) -DKLV_BUILD_BENCH=ON
	cmake --build $(BUILD) --target all build_bench
	BUILD=$(BUILD) scripts/bench

# Installs klv, klv-sandbox (both stripped), the completion files, the manual
# pages and the documents under PREFIX (DESTDIR is honoured for staged installs).
install: all
	DESTDIR="$(DESTDIR)" cmake --install $(BUILD) --prefix $(PREFIX) --strip

# Removes what `make install` put under the same PREFIX (and DESTDIR).
uninstall:
	@[ -f $(BUILD)/install_files.txt ] || \
	  { echo "uninstall: $(BUILD)/install_files.txt is missing; run make first" >&2; exit 1; }
	DESTDIR="$(DESTDIR)" cmake -DPREFIX=$(PREFIX) -DLIST=$(BUILD)/install_files.txt \
	  -P cmake/uninstall.cmake

# Builds build/klv_<version>_<arch>.deb and build/klv-sandbox_<version>_<arch>.deb.
package: all
	@scripts/install-deps package
	rm -f $(BUILD)/*.deb
	cd $(BUILD) && cpack -G DEB

# Builds klv and the local service, then runs a scripted session against them.
demo:
	@scripts/install-deps build
	scripts/configure $(BUILD)
	cmake --build $(BUILD) --target klv klv-sandbox
	scripts/demo $(BUILD)

# Builds the libFuzzer programs (clang, in $(FUZZ_BUILD)) and runs each target
# for FUZZ_SECONDS seconds, one after another.
fuzz:
	@scripts/install-deps build fuzz
	scripts/fuzz $(FUZZ_BUILD) $(FUZZ_SECONDS) $(FUZZ_TARGETS)

clean:
	rm -rf $(BUILD) $(ASAN_BUILD) $(FUZZ_BUILD)
