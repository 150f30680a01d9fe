# A thin front for CMake. `make run ARGS='-b'` builds and runs kep and shows
# its exit code (the time of day unless -e says otherwise: not a failure);
# `make test` prepares the machine (scripts/setup.sh), builds everything and
# runs every test; `make package` builds the Debian package into build/.
BUILD ?= build
JOBS ?= $(shell nproc)
ARGS ?=

PREFIX ?= /usr/local

.PHONY: all build run run-de setup test test-sanitize format install package clean

all: build

build:
	cmake -S . -B $(BUILD) -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_INSTALL_PREFIX=$(PREFIX) $(CMAKE_EXTRA)
	cmake --build $(BUILD) -j $(JOBS)

run: build
	@./$(BUILD)/kep $(ARGS); echo "(exit code $$?)"

run-de: build
	@./$(BUILD)/kep-de $(ARGS); echo "(exit code $$?)"

setup:
	@bash scripts/setup.sh

test: setup
	@$(MAKE) --no-print-directory build
	cd $(BUILD) && KEP_HOST_CLOCK=readonly ctest --output-on-failure -j $(JOBS)

# The same suite built with AddressSanitizer and UndefinedBehaviorSanitizer.
test-sanitize:
	$(MAKE) test BUILD=build-sanitize CMAKE_EXTRA=-DKEP_SANITIZE=ON

# Lays out the sources in the style of .clang-format (clang-format 14).
format:
	@bash scripts/format.sh

# Installs what `make` built, and only when it was configured for this
# PREFIX: the prefix is compiled into the programs (an installed kep keeps
# its calibration file under it, see README). It neither configures nor
# builds, so that `sudo make install` leaves no root-owned build behind.
install:
	@configured=$$(sed -n 's/^CMAKE_INSTALL_PREFIX:PATH=//p' $(BUILD)/CMakeCache.txt 2>/dev/null); \
	if [ ! -x $(BUILD)/kep ]; then \
	    echo "make install: nothing is built in $(BUILD): run make PREFIX=$(PREFIX) first (not as root)" >&2; exit 1; \
	elif [ "$$configured" != "$(PREFIX)" ]; then \
	    echo "make install: $(BUILD) was built for the prefix $$configured, not $(PREFIX), and the prefix is compiled in:" \
	        "run make PREFIX=$(PREFIX) first (not as root)" >&2; exit 1; \
	fi
	cmake --install $(BUILD) --strip

# Both editions, stripped, with their manual pages, the bash completion and
# the daily drift correction's systemd units, as build/kep_*.deb.
package:
	JOBS=$(JOBS) bash packaging/build-deb.sh $(BUILD)

clean:
	rm -rf build build-sanitize
