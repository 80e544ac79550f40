# Quick start: `make run` builds and starts the program; `make test` installs what is missing,
# builds and runs every test.
BUILD ?= build
JOBS ?= $(shell nproc)

SANITIZE_BUILD ?= build-sanitize
FUZZ_BUILD ?= build-fuzz
WINDOWS_BUILD ?= build-windows
FUZZ_SECONDS ?= 60
FUZZ_JOBS ?= 2
FUZZ_TARGETS ?=

# Every build goes through ccache, so a rebuild of unchanged sources is a cache hit, also from another
# clone of the tree (paths are taken relative to it).
export CCACHE_BASEDIR := $(CURDIR)
export CCACHE_NOHASHDIR := 1
LAUNCHER := -DCMAKE_CXX_COMPILER_LAUNCHER=ccache

.PHONY: all deps configure build run test docs package test-sanitize test-windows fuzz soak-line soak-sim clean

all: build

deps:
	@scripts/install-deps.sh

configure: deps
	@cmake --preset default -DCMAKE_BUILD_TYPE=RelWithDebInfo $(LAUNCHER) >/dev/null

build: configure
	@cmake --build $(BUILD) -j$(JOBS)

run: configure
	@cmake --build $(BUILD) -j$(JOBS) --target qxr-update qxr-devsim qxr-flash
	@scripts/run.sh

# The end-to-end tests (real programs on pseudo-terminals, real 5 s acknowledgement time-outs) and
# the faulty-line tests (stalls longer than that wait) mostly sleep, so more of them run at once than
# there are cores; the rest keeps one per core. The Windows program's end-to-end tests (wine_tests)
# run in test-windows, which builds that program.
E2E_JOBS ?= 3
LINE_JOBS ?= 8
SUITE = ctest --output-on-failure --timeout $(1) -j$(JOBS) -LE 'e2e_tests|line_tests|wine_tests' && \
	ctest --output-on-failure --timeout $(1) -j$(E2E_JOBS) -L e2e_tests && \
	ctest --output-on-failure --timeout $(1) -j$(LINE_JOBS) -L line_tests

test: build
	cd $(BUILD) && $(call SUITE,300)

# qxr-flash(1) and its bash completion, made again from the option table (src/cli/OptionTable.cpp)
# and the man page's template (packaging/man/qxr-flash.1.in). The suite fails while they differ.
docs: configure
	@cmake --build $(BUILD) -j$(JOBS) --target docs

# The Debian package of the three programs: build/qxr-update_<version>_<arch>.deb
package: build
	cd $(BUILD) && cpack -G DEB

# The whole suite again, built with AddressSanitizer and UndefinedBehaviorSanitizer in its own folder.
test-sanitize: deps
	@cmake -S . -B $(SANITIZE_BUILD) -G Ninja -DQXR_SANITIZE=ON $(LAUNCHER) \
	  -DCMAKE_BUILD_TYPE=Debug -DCMAKE_CXX_FLAGS_DEBUG="-O1 -g1" >/dev/null
	@cmake --build $(SANITIZE_BUILD) -j$(JOBS)
	cd $(SANITIZE_BUILD) && export ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 \
	  UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
	  LSAN_OPTIONS=suppressions=$(CURDIR)/tests/fuzz/lsan.supp:print_suppressions=0 && \
	  $(call SUITE,600)

# The Qt-free layers cross-built for 64-bit Windows with mingw-w64 and their tests run under wine,
# the window built with Qt for Windows and tried under wine, and the NSIS installer tried under wine.
# Qt for Windows comes from QT_ARCHIVE when there is one (the team's prebuilt copy, SHA-256 checked: in
# shared/cache beside the clone, or in the machine's /work/shared/cache wherever CI clones to),
# else it is built from Debian's source once into ~/.cache/qxr-update (scripts/windows/qt-for-windows.sh).
QT_ARCHIVE ?= $(firstword $(wildcard $(CURDIR)/../shared/cache/qt6-mingw64-6.4.2.tar.zst \
  /work/shared/cache/qt6-mingw64-6.4.2.tar.zst))
test-windows:
	@JOBS=$(JOBS) WINDOWS_BUILD=$(CURDIR)/$(WINDOWS_BUILD) LINUX_BUILD=$(CURDIR)/$(BUILD) \
	  QXR_QT_ARCHIVE=$(QT_ARCHIVE) scripts/windows/test-windows.sh

# libFuzzer runs with clang: each target FUZZ_SECONDS (default 60), FUZZ_JOBS at a time; e.g.
# `make fuzz FUZZ_SECONDS=600` or `make fuzz FUZZ_TARGETS="ini_file hex_convert"`.
fuzz:
	@scripts/install-deps.sh clang-16 libfuzzer-16-dev
	@cmake -S . -B $(FUZZ_BUILD) -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_CXX_COMPILER=clang++-16 \
	  -DQXR_FUZZ=ON >/dev/null
	@cmake --build $(FUZZ_BUILD) -j$(JOBS) --target fuzz-targets
	@JOBS=$(FUZZ_JOBS) tests/fuzz/run.sh $(FUZZ_BUILD)/fuzz $(FUZZ_SECONDS) $(FUZZ_TARGETS)

# Updates over a faulty line (qxr-linerelay): SOAK_SEEDS per fault setting, and a table of outcomes.
SOAK_SEEDS ?= 30
soak-line: configure
	@cmake --build $(BUILD) -j$(JOBS) --target bench_soak_line qxr-devsim qxr-flash qxr-linerelay
	@$(BUILD)/bin/bench_soak_line $(SOAK_SEEDS)

# The transfer simulation (tests/property) on N random schedules, from seed SIM_SEED: a progress
# line, the counts at the end, and each kind of counterexample shrunk with the lines that replay it
# (their HEX images in $(BUILD)/soak-sim). E.g. `make soak-sim N=1000000`.
N ?= 100000
SIM_SEED ?= 1
soak-sim: configure
	@cmake --build $(BUILD) -j$(JOBS) --target soak_sim
	@$(BUILD)/bin/soak_sim $(N) $(SIM_SEED) $(BUILD)/soak-sim

clean:
	rm -rf $(BUILD) $(SANITIZE_BUILD) $(FUZZ_BUILD) $(WINDOWS_BUILD)
