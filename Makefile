# nesk: "make run" builds and starts the program, "make test" builds and runs
# every test. Both install what the machine lacks first.
BUILD   ?= build
JOBS    ?= $(shell nproc)
CMAKE   ?= cmake
GEN     := -G Ninja

.PHONY: all deps run release test asan images fuzz fuzz-test bench format-check clean

all: release

deps:
	@bash scripts/install-deps.sh

release: deps
	@$(CMAKE) -S . -B $(BUILD)/release $(GEN) -DCMAKE_BUILD_TYPE=RelWithDebInfo -DNESK_TESTS=OFF >/dev/null
	@$(CMAKE) --build $(BUILD)/release -j $(JOBS)

run: release
	@if [ -x $(BUILD)/release/nesk ]; then exec $(BUILD)/release/nesk; \
	else echo "nesk: everything is built, but the main window is not there yet."; fi

asan: deps
	@$(CMAKE) -S . -B $(BUILD)/asan $(GEN) -DCMAKE_BUILD_TYPE=Debug -DCMAKE_CXX_FLAGS_DEBUG="-g1 -O1" \
	  -DNESK_SANITIZE=ON -DNESK_IMAGES_DIR='$(abspath $(BUILD))/images' >/dev/null
	@$(CMAKE) --build $(BUILD)/asan -j $(JOBS)

images: deps
	@bash tests/fixtures/make-images.sh $(BUILD)/images

# The layer links are checked once, in the sanitizer build.
fuzz: deps
	@CC=clang CXX=clang++ $(CMAKE) -S . -B $(BUILD)/fuzz $(GEN) -DCMAKE_BUILD_TYPE=Debug \
	  -DCMAKE_CXX_FLAGS_DEBUG="-g1 -O1" -DNESK_FUZZ=ON -DNESK_LAYER_CHECKS=OFF \
	  -DNESK_IMAGES_DIR='$(abspath $(BUILD))/images' >/dev/null
	@$(CMAKE) --build $(BUILD)/fuzz -j $(JOBS)

fuzz-test: fuzz images
	@cd $(BUILD)/fuzz && ctest --output-on-failure -j $(JOBS) -L fuzz

# The test images are made while the two builds compile (the kit is mostly
# waiting on mkntfs and the FUSE mounts), then the fuzzers and the tests run.
test: deps
	@mkdir -p $(BUILD)
	@bash tests/fixtures/make-images.sh $(BUILD)/images >$(BUILD)/images.log 2>&1 & images=$$!; \
	  $(MAKE) --no-print-directory asan fuzz; built=$$?; \
	  wait $$images; made=$$?; cat $(BUILD)/images.log; \
	  [ $$built -eq 0 ] && [ $$made -eq 0 ]
	@cd $(BUILD)/fuzz && ctest --output-on-failure -j $(JOBS) -L fuzz
	@cd $(BUILD)/asan && ctest --output-on-failure -j $(JOBS)

# The layout .clang-format sets, over every tracked C and C++ source: lists
# the files that differ and fails.
# The tracked sources; in a tree without git's records, every source outside
# the build folder.
format-check: deps
	@{ git ls-files -z '*.c' '*.cpp' '*.h' 2>/dev/null || \
	  find . -path ./$(BUILD) -prune -o -type f \( -name '*.c' -o -name '*.cpp' -o -name '*.h' \) -print0; } | \
	  xargs -0 -r clang-format --dry-run -Werror

bench: deps
	@$(CMAKE) -S . -B $(BUILD)/bench $(GEN) -DCMAKE_BUILD_TYPE=Release -DNESK_TESTS=OFF -DNESK_BENCH=ON >/dev/null
	@$(CMAKE) --build $(BUILD)/bench -j $(JOBS)
	@bash bench/run.sh $(BUILD)/bench

clean:
	rm -rf $(BUILD)
