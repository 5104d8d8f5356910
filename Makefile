# make play   installs what is missing, builds, starts the local server and opens the game
# make test   installs what is missing, builds and runs every test
# make fuzz   builds the fuzz targets (clang, libFuzzer) and runs each for FUZZ_SECONDS (docs/fuzzing.md)
PRESET ?= debug
BUILD  := build/$(PRESET)
JOBS   ?= $(shell nproc 2>/dev/null || echo 2)
# The server's own suites (SQLite, then Postgres); 0 leaves them out where only the client's build differs.
SERVER_TESTS ?= 1

.PHONY: all deps npm configure build test play bench asan clean

all: build

deps:
	@tools/install-deps.sh

npm: deps
	@if [ -f server/package.json ]; then \
	  if [ ! -d server/node_modules ] || [ server/package-lock.json -nt server/node_modules/.package-lock.json ]; then \
	    cd server && npm ci --no-audit --no-fund; \
	  fi; \
	fi

configure: deps
	@if [ ! -f $(BUILD)/build.ninja ]; then cmake --preset $(PRESET); fi

build: configure
	cmake --build $(BUILD) -j $(JOBS)

test: build npm
	ctest --preset $(PRESET) -j $(JOBS)
	@if [ "$(SERVER_TESTS)" != 0 ] && [ -f server/package.json ]; then cd server && npm test; fi
	@if [ "$(SERVER_TESTS)" != 0 ] && [ -f server/package.json ]; then cd server && npm run test:pg; fi

play: configure npm
	cmake --build $(BUILD) -j $(JOBS) --target marigold
	tools/play.sh $(BUILD)

bench:
	$(MAKE) build PRESET=release
	@for b in build/release/*_bench; do echo "== $$b"; $$b --benchmark_min_time=0.5; done

.PHONY: bench-server
# How many tables one server process keeps on time (docs/server.md, docs/benchmarks.md):
# MODE=bots (four bots a table, no sockets), MODE=sockets (every seat a socket.io client,
# beside a bare socket.io server at the same pattern), MODE=both
MODE ?= bots
bench-server: npm
	@if [ "$(MODE)" != sockets ]; then node server/bench/load.js; fi
	@if [ "$(MODE)" != bots ]; then node server/bench/sockets.js; fi

.PHONY: bench-compare
# Our Socket.IO client and Node's socket.io-client side by side, server-bound and client-bound (docs/benchmarks.md)
bench-compare: npm
	$(MAKE) configure PRESET=release
	cmake --build build/release -j $(JOBS) --target sio_compare push_floor
	tools/bench-compare.sh build/release/sio_compare

asan:
	$(MAKE) test PRESET=asan SERVER_TESTS=0

.PHONY: fuzz fuzz-build
FUZZ_SECONDS ?= 60
FUZZ_TARGETS ?=
# Its own build folder: the libraries are instrumented for the fuzzer there.
fuzz-build: deps
	@if [ ! -f build/fuzz/build.ninja ]; then cmake --preset fuzz; fi
	cmake --build build/fuzz -j $(JOBS) --target fuzzers

fuzz: fuzz-build
	fuzz/run.sh $(FUZZ_SECONDS) $(FUZZ_TARGETS)

clean:
	rm -rf build

.PHONY: cluster
# Three game server processes on one Postgres and one Redis, all on loopback, for trying the cluster out
# (docs/server.md, Cluster); Ctrl-C stops them with their Postgres and Redis.
CLUSTER_PORTS ?= 3211,3212,3213
cluster: npm
	node server/tools/cluster.js --ports $(CLUSTER_PORTS)
