# Two commands do all the set-up on a fresh Debian 12 machine:
#   make run    installs what is needed, builds and starts OrbelPos
#   make test   installs what is needed, builds and runs every test
#               (WERROR=1: a compiler warning fails the build, as in CI)
# and one more, heavy, not part of make test:
#   make sanitize  builds and runs every test with AddressSanitizer and
#                  UndefinedBehaviorSanitizer (in build-sanitize/);
#                  LABELS="ui pos" limits it to those test folders
BUILD ?= build
SANITIZE_BUILD ?= build-sanitize
JOBS ?= $(shell nproc)

.PHONY: deps configure build run test bench clean devserver installer sanitize

deps:
	scripts/install-deps

# WERROR=1 makes every compiler warning an error in $(BUILD) (as CI builds);
# WERROR=0 turns that off again. Left unset, the tree keeps what it had.
WERROR ?=
WERROR_FLAG = $(if $(filter 1 ON on yes,$(WERROR)),-DORBEL_WERROR=ON,$(if $(WERROR),-DORBEL_WERROR=OFF,))

configure: deps
	@if [ ! -f $(BUILD)/build.ninja ]; then cmake -S . -B $(BUILD) -G Ninja $(WERROR_FLAG); \
	elif [ -n "$(WERROR_FLAG)" ]; then cmake $(BUILD) $(WERROR_FLAG); fi

build: configure
	cmake --build $(BUILD) -j $(JOBS)

run: build
	$(BUILD)/src/app/orbelpos

# Every test runs once here (each program runs its tests twice, shuffled:
# cmake/Orbel.cmake); a failure fails.
test: build
	ctest --test-dir $(BUILD) -j $(JOBS) --output-on-failure --timeout 600

# The sanitizer options and suppressions travel with the test programs
# (tests/support/sanitizer/), so ctest in build-sanitize/ works the same.
# LABELS names test folders to check alone (make sanitize LABELS="ui pos"):
# only their programs are built and run.
LABELS ?=
empty :=
space := $(empty) $(empty)
sanitize: deps
	@if [ ! -f $(SANITIZE_BUILD)/build.ninja ]; then cmake -S . -B $(SANITIZE_BUILD) -G Ninja \
		-DCMAKE_BUILD_TYPE=Debug -DORBEL_SANITIZE=ON -DORBEL_BUILD_BENCH=OFF; fi
ifeq ($(strip $(LABELS)),)
	cmake --build $(SANITIZE_BUILD) -j $(JOBS)
	ctest --test-dir $(SANITIZE_BUILD) -j $(JOBS) --output-on-failure
else
	cmake --build $(SANITIZE_BUILD) -j $(JOBS) --target $(addprefix test_,$(strip $(LABELS)))
	ctest --test-dir $(SANITIZE_BUILD) -j $(JOBS) --output-on-failure -L '^($(subst $(space),|,$(strip $(LABELS))))$$'
endif

# Runs every benchmark program, then prints one table of every figure against
# its target; fails when a program failed or a figure missed its target.
# The benchmark programs are built here only, not by `make test`.
BENCH_TABLE = $(BUILD)/bench-table.txt
bench: configure
	cmake --build $(BUILD) -j $(JOBS) --target benchmarks
	@rm -f $(BENCH_TABLE); status=0; \
	before=$$($(BUILD)/bench/support/orbel_machine_check 5); \
	for b in $(BUILD)/bench/*/bench_*; do \
		if [ -f "$$b" ] && [ -x "$$b" ]; then \
			ORBEL_BENCH_TABLE=$(abspath $(BENCH_TABLE)) "$$b" || { echo "$$b failed"; status=1; }; \
		fi; \
	done; \
	after=$$($(BUILD)/bench/support/orbel_machine_check 5); \
	echo; echo "before, $$before"; echo "after,  $$after"; \
	echo; printf '%-60s %14s %14s   %s\n' figure value target met; cat $(BENCH_TABLE); \
	exit $$status

clean:
	rm -rf $(BUILD) $(SANITIZE_BUILD)

devserver: build
	$(BUILD)/tests/support/devserver/orbelpos-devserver

# The installer folder: orbelpos-installer and orbelpos-install-copy beside
# OrbelPos/, the payload (the program and its icon).
INSTALLER_DIR ?= $(BUILD)/OrbelPosInstaller
installer: build
	rm -rf $(INSTALLER_DIR)
	cmake --install $(BUILD) --component payload --prefix $(INSTALLER_DIR)/OrbelPos --strip
	cmake --install $(BUILD) --component installer --prefix $(INSTALLER_DIR) --strip
	@echo "installer: $(INSTALLER_DIR)/orbelpos-installer"
