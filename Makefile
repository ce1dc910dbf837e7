# The README's commands: `make run`, `make demo` and `make test`.
BUILD      ?= build
BUILD_ASAN ?= build-asan
BUILD_TSAN ?= build-tsan
BUILD_FUZZ ?= build-fuzz
FUZZ_SECONDS ?= 60
JOBS       ?= $(shell nproc)
CMAKE_GEN  := -G Ninja

.PHONY: all deps configure build main-job run demo test test-asan test-tsan bench fuzz clean format

all: build

deps:
	bash scripts/install-deps.sh

$(BUILD)/build.ninja:
	cmake -S . -B $(BUILD) $(CMAKE_GEN) -DCMAKE_BUILD_TYPE=RelWithDebInfo

configure: $(BUILD)/build.ninja

build: deps configure
	cmake --build $(BUILD) -j $(JOBS)

# Only what the main job uses is built (`make test` builds everything).
main-job: deps configure
	cmake --build $(BUILD) -j $(JOBS) --target main_job

# With a display: the program for a person (demo account filled in); without one: the scripted run.
run: main-job
	bash scripts/run.sh $(BUILD)

# The scripted run, with or without a display.
demo: main-job
	DOVA_RUN_MODE=script bash scripts/run.sh $(BUILD)

# A skipped test fails the target unless tests/skips-allowed.txt allows it (scripts/check-skips.sh).
test: deps build
	cd $(BUILD) && ctest --output-on-failure -j $(JOBS) --output-junit ctest-junit.xml
	bash scripts/check-skips.sh $(BUILD)/ctest-junit.xml

test-asan: deps
	cmake -S . -B $(BUILD_ASAN) $(CMAKE_GEN) -DCMAKE_BUILD_TYPE=Debug -DDOVA_SANITIZE="address;undefined" -DDOVA_BUILD_BENCH=OFF
	cmake --build $(BUILD_ASAN) -j $(JOBS)
	cd $(BUILD_ASAN) && ASAN_OPTIONS=detect_leaks=1 UBSAN_OPTIONS=print_stacktrace=1 ctest --output-on-failure -j $(JOBS) -LE noasan --output-junit ctest-junit.xml
	bash scripts/check-skips.sh $(BUILD_ASAN)/ctest-junit.xml

test-tsan: deps
	cmake -S . -B $(BUILD_TSAN) $(CMAKE_GEN) -DCMAKE_BUILD_TYPE=Debug -DDOVA_SANITIZE=thread -DDOVA_BUILD_BENCH=OFF
	cmake --build $(BUILD_TSAN) -j $(JOBS)
	cd $(BUILD_TSAN) && TSAN_OPTIONS="halt_on_error=1 suppressions=$(CURDIR)/tests/tsan.supp" ctest --output-on-failure -j $(JOBS) -L threads --output-junit ctest-junit.xml
	bash scripts/check-skips.sh $(BUILD_TSAN)/ctest-junit.xml

bench: deps build
	bash scripts/bench.sh $(BUILD)

# Each libFuzzer harness of fuzz/ for FUZZ_SECONDS (clang build of its own; not part of `make test`).
fuzz: deps
	JOBS=$(JOBS) bash scripts/fuzz.sh $(BUILD_FUZZ) $(FUZZ_SECONDS)

format:
	git ls-files '*.cpp' '*.h' '*.hpp' | xargs clang-format -i

clean:
	rm -rf $(BUILD) $(BUILD_ASAN) $(BUILD_TSAN) $(BUILD_FUZZ)
