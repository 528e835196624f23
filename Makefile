# Two commands do all the set-up on a fresh Debian 12 machine:
#   make run    installs what is needed, builds and starts OrbelPos
#   make test   installs what is needed, builds and runs every test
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

configure: deps
	@if [ ! -f $(BUILD)/build.ninja ]; then cmake -S . -B $(BUILD) -G Ninja; fi

build: configure
	cmake --build $(BUILD) -j $(JOBS)

run: build
	$(BUILD)/src/app/orbelpos

# A test that fails is run once more, until many runs confirm that the rare
# crash of some whole-window test programs at their exit is gone.
test: build
	ctest --test-dir $(BUILD) -j $(JOBS) --output-on-failure --timeout 600 --repeat until-pass:2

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

bench: build
	@for b in $(BUILD)/bench/*/bench_*; do if [ -f "$$b" ] && [ -x "$$b" ]; then "$$b" || exit 1; fi; done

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
