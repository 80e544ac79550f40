# Quick start: `make run` builds and starts the program; `make test` installs what is missing,
# builds and runs every test.
BUILD ?= build
JOBS ?= $(shell nproc)

.PHONY: all deps configure build run test package clean

all: build

deps:
	@scripts/install-deps.sh

configure: deps
	@cmake --preset default -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null

build: configure
	@cmake --build $(BUILD) -j$(JOBS)

run: configure
	@cmake --build $(BUILD) -j$(JOBS) --target qxr-update qxr-devsim qxr-flash
	@scripts/run.sh

test: build
	cd $(BUILD) && ctest --output-on-failure -j$(JOBS) --timeout 300

# The Debian package of the three programs: build/qxr-update_<version>_<arch>.deb
package: build
	cd $(BUILD) && cpack -G DEB

clean:
	rm -rf $(BUILD)
