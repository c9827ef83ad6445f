# The two commands of the README: `make test` and `make demo`. Both set up what is missing first.
# CI (.ci/run) runs `make test`, then the checks only CI needs: test-other-pythons, test-sanitized,
# test-fuzz, install-check.
PYTHON := /usr/bin/python3
BUILD  := build
# nproc counts the CPUs this process may run on (its affinity), not the machine's.
JOBS   ?= $(shell nproc)
RUN    := PYTHONPATH=$(CURDIR)/$(BUILD)/python:$(CURDIR)/$(BUILD)/testing PYTHONDONTWRITEBYTECODE=1 $(PYTHON)
PYTEST := $(RUN) -m pytest -q -p no:cacheprovider

.PHONY: all deps configure build debug test test-other-pythons test-sanitized fuzz test-fuzz demo bench clean install-check

all: build

deps:
	@scripts/ensure-deps.sh

$(BUILD)/build.ninja: | deps
	cmake -S . -B $(BUILD) -G Ninja -DPython_EXECUTABLE=$(PYTHON)

configure: $(BUILD)/build.ninja

build: deps configure
	cmake --build $(BUILD) -j $(JOBS)

# The same modules with debug information (RelWithDebInfo), for gdb and profilers, in build-debug.
debug: deps
	[ -f build-debug/build.ninja ] || cmake -S . -B build-debug -G Ninja -DPython_EXECUTABLE=$(PYTHON) \
	  -DCMAKE_BUILD_TYPE=RelWithDebInfo
	cmake --build build-debug -j $(JOBS)

# The suites, spread over one worker per CPU; the hostile-value tables run apart, since they start
# their own pool of child interpreters (every public callable of every module handed hostile values,
# each batch in a child that forks a process per value); then mypy's stubtest over every module.
test: build
	$(PYTEST) -n $(JOBS) --ignore=tests/robustness/test_hostile_values.py tests
	$(PYTEST) tests/robustness/test_hostile_values.py
	scripts/run-stubtest.sh $(BUILD)

# The kit built for every further interpreter on the machine (3.12 and later), each in build-py3.N,
# with the import of every module and the suites that need no compiled dependency.
test-other-pythons: deps
	scripts/test-other-pythons.sh

# The whole suite against a build with AddressSanitizer and UndefinedBehaviorSanitizer, in build-asan.
test-sanitized: deps
	scripts/test-sanitized.sh

# The libFuzzer targets of the native parsers and readers (fuzz/), built with clang into build-fuzz/:
# `make fuzz` fuzzes each for three minutes, `make test-fuzz` only runs each over its corpus (CI).
fuzz: deps
	scripts/fuzz.sh run

test-fuzz: deps
	scripts/fuzz.sh regress

demo: build
	$(RUN) examples/demo.py

bench: build
	@set -e; for b in bench/bench_*.py; do echo "== $$b"; $(RUN) $$b; done

clean:
	rm -rf $(BUILD) build-debug build-asan build-py3.* build-pip build-fuzz

# Installs the package with pip into a fresh venv (offline), imports every module from there and checks
# that they loaded the kit library of the installed package.
install-check: build
	rm -rf $(BUILD)/venv
	$(PYTHON) -m venv --system-site-packages $(BUILD)/venv
	KALVOS_BUILD_DIR=$(CURDIR)/$(BUILD) $(BUILD)/venv/bin/pip install --no-build-isolation --no-index -q .
	cd /tmp && $(CURDIR)/$(BUILD)/venv/bin/python $(CURDIR)/scripts/import_all.py
