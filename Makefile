# A thin front for CMake. `make run ARGS='-b'` builds and runs kep;
# `make test` builds everything and runs every test.
BUILD ?= build
JOBS ?= $(shell nproc)
ARGS ?=

PREFIX ?= /usr/local

.PHONY: all build run run-de test test-sanitize install clean

all: build

build:
	cmake -S . -B $(BUILD) -DCMAKE_BUILD_TYPE=RelWithDebInfo $(CMAKE_EXTRA)
	cmake --build $(BUILD) -j $(JOBS)

run: build
	./$(BUILD)/kep $(ARGS)

run-de: build
	./$(BUILD)/kep-de $(ARGS)

test: build
	cd $(BUILD) && KEP_HOST_CLOCK=readonly ctest --output-on-failure -j $(JOBS)

# The same suite built with AddressSanitizer and UndefinedBehaviorSanitizer.
test-sanitize:
	$(MAKE) test BUILD=build-sanitize CMAKE_EXTRA=-DKEP_SANITIZE=ON

install: build
	cmake --install $(BUILD) --prefix $(PREFIX)

clean:
	rm -rf build build-sanitize
