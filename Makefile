# Thin wrapper for the README's commands.
.PHONY: all build test test-tsan test-release bench install run package demo clean

BUILD ?= build/release
PACKAGE_BUILD ?= build/package
DEMO_BUILD ?= build/demo
# Installing writes to /usr/local and /usr/share: as root, or through sudo.
SUDO := $(shell [ "$$(id -u)" -eq 0 ] || echo sudo)

all: build

build:
	./scripts/install-deps
	cmake -S . -B $(BUILD) -DCMAKE_BUILD_TYPE=RelWithDebInfo -DBOARD_BUILD_TESTS=OFF
	cmake --build $(BUILD) -j $$(nproc)

# Installs, builds and runs every test (AddressSanitizer + UBSan).
test:
	./scripts/install-deps
	./scripts/run-tests asan

# The threaded code under ThreadSanitizer.
test-tsan:
	./scripts/install-deps
	./scripts/run-tests thread

# The optimised release build with its tests.
test-release:
	./scripts/install-deps
	./scripts/run-tests release

bench:
	./scripts/install-deps
	cmake -S . -B build/bench -DCMAKE_BUILD_TYPE=Release -DBOARD_BUILD_TESTS=OFF
	cmake --build build/bench -j $$(nproc)

install: build
	$(SUDO) cmake --install $(BUILD)

# Installs the packages, builds, installs and starts the daemon on the current
# X display as the user who runs it; Ctrl-C (SIGINT) or SIGTERM stops it
# cleanly.
run:
	@test -n "$$DISPLAY" || { echo "make run: DISPLAY is not set; run it from the X session" >&2; exit 1; }
	$(MAKE) install
	@group="$$(sed -n 's/^BOARD_CONFIG_GROUP:STRING=//p' $(BUILD)/CMakeCache.txt)"; \
	  [ "$$(id -u)" -eq 0 ] || id -nG | grep -qw "$$group" || \
	  echo "make run: $$(id -un) is not in group $$group, so the daemon cannot save settings or calibration (sudo adduser $$(id -un) $$group, then log in again)" >&2
	"$$(sed -n 's/^CMAKE_INSTALL_PREFIX:PATH=//p' $(BUILD)/CMakeCache.txt)/bin/Tavio_Driver"

# Debian packages liblumo1, liblumo-dev and tavio-driver in $(PACKAGE_BUILD).
package:
	./scripts/install-deps
	cmake -S . -B $(PACKAGE_BUILD) -DCMAKE_BUILD_TYPE=RelWithDebInfo \
	      -DCMAKE_INSTALL_PREFIX=/usr -DBOARD_BUILD_TESTS=OFF -DBOARD_BUILD_BENCH=OFF
	cmake --build $(PACKAGE_BUILD) -j $$(nproc)
	cd $(PACKAGE_BUILD) && cpack

# The main job without a board: the daemon on an emulated touch screen and a
# private Xvfb draws a scripted picture into demo.png and prints a summary.
# DEMO_DISPLAY=:0 draws on that display instead.
demo:
	./scripts/install-deps
	cmake -S . -B $(DEMO_BUILD) -DCMAKE_BUILD_TYPE=RelWithDebInfo \
	      -DBOARD_BUILD_TESTS=OFF -DBOARD_BUILD_BENCH=OFF
	cmake --build $(DEMO_BUILD) -j $$(nproc) --target board_demo
	testbed/run-in-umockdev $(DEMO_BUILD)/tools/board_demo demo.png

clean:
	rm -rf build
