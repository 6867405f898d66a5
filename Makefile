# Set-up for a new machine: `make test` installs what is missing, builds and runs every test;
# `make run` does the same set-up and starts Tidbin.

PRESET ?= default
BUILD  := build/$(PRESET)

# Debian packages the build and the tests need.
PACKAGES := cmake ninja-build g++ pkg-config git \
	qt6-base-dev qt6-declarative-dev libglib2.0-dev nlohmann-json3-dev \
	libgit2-dev libssl-dev libgtest-dev libgmock-dev libbenchmark-dev libicu-dev libsodium-dev \
	hyperfine xfsprogs btrfs-progs \
	desktop-file-utils appstream file dpkg-dev lintian man-db qt6-svg-dev \
	qt6-tools-dev qt6-l10n-tools \
	qml6-module-qtquick qml6-module-qtquick-controls qml6-module-qtquick-templates \
	qml6-module-qtquick-layouts qml6-module-qtquick-window qml6-module-qtqml-workerscript \
	qml6-module-qttest qml6-module-qtqml qml6-module-qtqml-models \
	qml6-module-qtquick-shapes libglib2.0-bin xvfb x11-utils xdotool trayer imagemagick bc dbus openbox \
	qt6-gtk-platformtheme gnome-themes-extra \
	haskell-status-notifier-item-utils haskell-gtk-sni-tray-utils weston qt6-wayland \
	at-spi2-core python3-pyatspi

SUDO := $(shell [ "$$(id -u)" = 0 ] || echo sudo)

.PHONY: all deps configure build test run bench bench-tray package clean

all: build

deps:
	@missing=$$(for p in $(PACKAGES); do \
		dpkg-query -W -f='$${Status}\n' $$p 2>/dev/null | grep -q '^install ok installed' || echo $$p; \
	done); \
	if [ -n "$$missing" ]; then \
		echo "Installing:" $$missing; \
		$(SUDO) apt-get update -qq && \
		DEBIAN_FRONTEND=noninteractive $(SUDO) apt-get install -y -qq --no-install-recommends $$missing; \
	fi

configure: deps
	cmake --preset $(PRESET)

build: configure
	cmake --build --preset $(PRESET)

test: build
	ctest --preset $(PRESET)

run: build
	@if [ -x $(BUILD)/app/shell/tidbin ]; then exec $(BUILD)/app/shell/tidbin; \
	else echo "The tray app is not built yet; the command line is $(BUILD)/cli/tidbin-cli:"; \
	exec $(BUILD)/cli/tidbin-cli list; fi

# The .deb, in build/default: sudo apt install ./build/default/tidbin_*.deb
package: build
	cmake --build --preset $(PRESET) --target package

bench: build
	bench/run-core.sh $(BUILD)
	bench/run-cli.sh $(BUILD)
	bench/run-kinds.sh $(BUILD)
	$(BUILD)/bench/tidbin-saved-state-bench
	$(BUILD)/bench/tidbin-stall-bench
	bench/run-tray.sh $(BUILD)

# The tray app alone against its reference programs (about five minutes).
bench-tray: build
	bench/run-tray.sh $(BUILD)

clean:
	rm -rf build
