# Thin wrapper over CMake. `make play` plays in local mode on the sample node,
# `make test` builds and runs every test; `make install` (PREFIX, DESTDIR)
# and `make deb` install and package. `make build` only builds: the
# packages it needs come from `make deps` (which test, asan, play and
# setup run first).
BUILD ?= build
DEB_BUILD ?= build-deb
PREFIX ?= /usr/local
ASAN_BUILD ?= build-asan
PLAY_BUILD ?= build-play
JOBS ?= $(shell nproc)
PLAY_DIR ?= $(HOME)/.local/share/gorvex/play

.PHONY: all deps build programs test asan play setup bench fuzz install deb clean

all: build

# The Debian packages the build and the tests need (tools/install-deps.sh).
deps:
	tools/install-deps.sh test

build:
	cmake -S . -B $(BUILD) -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
	cmake --build $(BUILD) -j $(JOBS)

test: deps
	$(MAKE) --no-print-directory build
	cd $(BUILD) && ctest --output-on-failure -j $(JOBS)

# Only what playing needs: the programs, in a build of their own.
programs:
	tools/install-deps.sh build
	cmake -S . -B $(PLAY_BUILD) -DCMAKE_BUILD_TYPE=RelWithDebInfo -DLINTEL_TESTS=OFF -DLINTEL_BENCH=OFF >/dev/null
	cmake --build $(PLAY_BUILD) -j $(JOBS) --target gorvex gxsetup lintel-monitor

asan: deps
	cmake -S . -B $(ASAN_BUILD) -DCMAKE_BUILD_TYPE=Debug -DLINTEL_SANITIZE=ON >/dev/null
	cmake --build $(ASAN_BUILD) -j $(JOBS)
	cd $(ASAN_BUILD) && ASAN_OPTIONS=detect_leaks=0 UBSAN_OPTIONS=print_stacktrace=1 ctest --output-on-failure -j $(JOBS)

# Plays in a data directory of its own, outside the source tree, so the
# game's files build up from session to session.
# The node directory is copied afresh each time (the door writes its drop file
# back); the game's own files stay and grow.
play: programs
	mkdir -p $(PLAY_DIR)/node1
	cp sample/node1/* $(PLAY_DIR)/node1/
	[ -e $(PLAY_DIR)/GORVEX.CFG ] || cp sample/GORVEX.CFG $(PLAY_DIR)/
	@# A door always ends with an error level for the BBS (10 after a normal game).
	cd $(PLAY_DIR) && $(CURDIR)/$(PLAY_BUILD)/gorvex node1 || echo "gorvex ended with error level $$?"


setup: programs
	mkdir -p $(PLAY_DIR)
	cd $(PLAY_DIR) && $(CURDIR)/$(PLAY_BUILD)/gxsetup

bench: deps
	$(MAKE) --no-print-directory build
	for b in $(BUILD)/bench/*_bench; do echo "== $$b"; $$b; done

fuzz:
	CC=clang CXX=clang++ cmake -S . -B build-fuzz -DLINTEL_FUZZ=ON -DLINTEL_BENCH=OFF >/dev/null
	cmake --build build-fuzz -j $(JOBS)

# Installs the programs, the kit, its manual pages and documents under
# PREFIX (default /usr/local), staged under DESTDIR when given; the README
# lists where each goes.
install:
	cmake -S . -B $(PLAY_BUILD) -DCMAKE_BUILD_TYPE=RelWithDebInfo -DLINTEL_TESTS=OFF -DLINTEL_BENCH=OFF \
	  -DCMAKE_INSTALL_PREFIX=$(PREFIX) >/dev/null
	cmake --build $(PLAY_BUILD) -j $(JOBS)
	DESTDIR="$(DESTDIR)" cmake --install $(PLAY_BUILD)

# A Debian package for the prefix /usr, built with Debian's hardening
# flags in a build of its own; the .deb lands in $(DEB_BUILD)/.
deb:
	rm -rf $(DEB_BUILD)
	export DEB_BUILD_MAINT_OPTIONS=hardening=+bindnow; \
	CFLAGS="$$(dpkg-buildflags --get CFLAGS) $$(dpkg-buildflags --get CPPFLAGS)" \
	CXXFLAGS="$$(dpkg-buildflags --get CXXFLAGS) $$(dpkg-buildflags --get CPPFLAGS)" \
	LDFLAGS="$$(dpkg-buildflags --get LDFLAGS)" \
	cmake -S . -B $(DEB_BUILD) -DCMAKE_BUILD_TYPE=RelWithDebInfo -DLINTEL_TESTS=OFF -DLINTEL_BENCH=OFF \
	  -DCMAKE_INSTALL_PREFIX=/usr >/dev/null
	cmake --build $(DEB_BUILD) -j $(JOBS)
	cd $(DEB_BUILD) && cpack -G DEB >/dev/null
	@ls $(DEB_BUILD)/*.deb

clean:
	rm -rf $(BUILD) $(ASAN_BUILD) $(PLAY_BUILD) $(DEB_BUILD) build-fuzz
