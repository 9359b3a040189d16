# The two commands of the README, plus the benchmarks. Each installs what is missing,
# then builds. Everything that opens a socket runs in a loopback-only network
# namespace when the isolation tool is beside the checkout.

BUILD     ?= build
JOBS      ?= $(shell nproc)
CMAKE_ARGS ?=
ISOLATED  ?= $(abspath $(firstword $(wildcard ../shared/tools/isolated)))
HEAD_PORT ?= 4040

.PHONY: all deps build test bench run clean

all: build

deps:
	@scripts/install-deps

$(BUILD)/build.ninja:
	cmake -S . -B $(BUILD) -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo $(if $(CI),-DKORVANE_WERROR=ON) $(CMAKE_ARGS)

build: deps $(BUILD)/build.ninja
	cmake --build $(BUILD) -j $(JOBS)

test: build
	cd $(BUILD) && $(ISOLATED) ctest --output-on-failure -j $(JOBS) --timeout 600

bench: build
	$(ISOLATED) scripts/run-bench $(BUILD)

# The simulated head and the program connected to it, both inside one loopback-only
# namespace. Closing the program stops the simulator.
run: build
	$(ISOLATED) scripts/run-demo $(BUILD) $(HEAD_PORT)

clean:
	rm -rf $(BUILD)
