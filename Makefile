# The two commands of the README: `make test` and `make demo`. Both set up what is missing first.
PYTHON := /usr/bin/python3
BUILD  := build
JOBS   ?= $(shell nproc)
RUN    := PYTHONPATH=$(CURDIR)/$(BUILD)/python:$(CURDIR)/$(BUILD)/testing PYTHONDONTWRITEBYTECODE=1 $(PYTHON)

.PHONY: all deps configure build test test-sanitized demo bench clean install-check

all: build

deps:
	@scripts/ensure-deps.sh

$(BUILD)/build.ninja: | deps
	cmake -S . -B $(BUILD) -G Ninja -DPython_EXECUTABLE=$(PYTHON)

configure: $(BUILD)/build.ninja

build: deps configure
	cmake --build $(BUILD) -j $(JOBS)

# The hostile-value tables run their own pool of child interpreters, so they run apart from the rest,
# which is spread over one worker per core.
test: build
	$(RUN) -m pytest -q -p no:cacheprovider -n $(JOBS) --ignore=tests/robustness tests
	$(RUN) -m pytest -q -p no:cacheprovider tests/robustness
	scripts/run-stubtest.sh $(BUILD)
	scripts/test-other-pythons.sh

# The whole suite against a build with AddressSanitizer and UndefinedBehaviorSanitizer.
test-sanitized: deps
	scripts/test-sanitized.sh

demo: build
	$(RUN) examples/demo.py

bench: build
	@set -e; for b in bench/bench_*.py; do echo "== $$b"; $(RUN) $$b; done

clean:
	rm -rf $(BUILD)

# Installs the package with pip into a fresh venv (offline) and imports every module from there.
install-check: build
	rm -rf $(BUILD)/venv
	$(PYTHON) -m venv --system-site-packages $(BUILD)/venv
	KALVOS_BUILD_DIR=$(CURDIR)/$(BUILD) $(BUILD)/venv/bin/pip install --no-build-isolation --no-index -q .
	cd /tmp && $(CURDIR)/$(BUILD)/venv/bin/python $(CURDIR)/scripts/import_all.py
