# Wrappers around CMake; each target sets up what is missing first.
.PHONY: setup run test bench clean

setup:
	@./scripts/setup

run: setup
	cmake --preset release
	cmake --build --preset release --target corvantis
	@if [ -z "$$DISPLAY" ]; then echo "make run: there is no X display (DISPLAY is not set); run it inside an X11 desktop session" >&2; exit 1; fi
	./build/release/app/corvantis

test: setup
	cmake --preset debug
	cmake --build --preset debug
	ctest --preset debug

bench: setup
	cmake --preset release
	cmake --build --preset release
	@for b in build/release/bench/cv_bench_*; do echo "== $$b"; "$$b" --benchmark_min_time=0.2; done
	@echo "== start-up"
	@CORVANTIS_BIN=build/release/app/corvantis tests/e2e/run-under-xvfb.sh python3 bench/startup.py

clean:
	rm -rf build
