# Wrappers around CMake; each target sets up what is missing first.
.PHONY: setup test bench clean

setup:
	@./scripts/setup

test: setup
	cmake --preset debug
	cmake --build --preset debug
	ctest --preset debug

bench: setup
	cmake --preset release
	cmake --build --preset release
	@for b in build/release/bench/cv_bench_*; do echo "== $$b"; "$$b" --benchmark_min_time=0.2; done

clean:
	rm -rf build
