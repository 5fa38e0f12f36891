# Wrappers around CMake; each target sets up what is missing first.
.PHONY: setup run install uninstall test fuzz bench lint format clean

# Where make install puts the program (PREFIX=/usr/local for every user, which needs root).
PREFIX ?= $(HOME)/.local

setup:
	@./scripts/setup

run: setup
	cmake --preset release
	cmake --build --preset release --target corvantis
	@if [ -z "$$DISPLAY" ]; then echo "make run: there is no X display (DISPLAY is not set); run it inside an X11 desktop session" >&2; exit 1; fi
	./build/release/app/corvantis

# The optimised program, its menu entry, icon and metainfo under PREFIX; uninstall removes what
# the last install from build/release put there.
install: setup
	cmake --preset release
	cmake --build --preset release --target corvantis cv_icons
	cmake --install build/release --prefix "$(PREFIX)"

uninstall:
	@if [ ! -f build/release/build.ninja ]; then echo "make uninstall: nothing was installed from build/release" >&2; exit 1; fi
	cmake --build build/release --target uninstall

# Every build (the journeys among the tests use the release program), then the
# tests and a short run of every fuzz target (its own clang build, only the
# targets and the libraries they link); scripts/test prints each phase's wall
# time at the end.
test:
	@./scripts/test

# A long run of every fuzz target, one after the other (FUZZ_SECONDS each,
# 300 by default); what they find is kept in build/fuzz/fuzz-corpus, failing
# inputs in build/fuzz/fuzz-artifacts.
fuzz: setup
	cmake --preset fuzz -DCV_FUZZ_SECONDS=$(or $(FUZZ_SECONDS),300)
	cmake --build --preset fuzz --target fuzz-long

# Every benchmark runs even when one before it missed a goal (make reports that one as ignored),
# so one run prints every figure beside its goal.
bench: setup
	cmake --preset release
	cmake --build --preset release
	-@for b in build/release/bench/cv_bench_*; do echo "== $$b"; "$$b" --benchmark_min_time=0.2; done
	@echo "== clipboard reads on an X server"
	-@tests/e2e/run-under-xvfb.sh build/release/bench/cv_bench_clipboard_access --benchmark_min_time=0.2 --benchmark_filter=FromXclip\|FromOur
	@echo "== start-up and memory"
	-@CORVANTIS_BIN=build/release/app/corvantis tests/e2e/run-under-xvfb.sh python3 bench/footprint.py
	@echo "== clipboard popup: hotkey to rows shown, Enter to the text pasted"
	-@CORVANTIS_BIN=build/release/app/corvantis CV_PASTE_TARGET=build/release/app/cv_e2e_paste_target tests/e2e/run-under-xvfb.sh python3 bench/clipboard_popup.py
	@echo "== the clipboard with other programs: a slow owner, a big picture picked again"
	-@CORVANTIS_BIN=build/release/app/corvantis CV_CLIP_OWNER=build/release/libs/platform/cv_clip_owner_fixture tests/e2e/run-under-xvfb.sh python3 bench/clipboard_owners.py
	@echo "== KDE Plasma under Wayland: a native copy recorded, the bound command to the popup with its rows, Enter to the text pasted"
	-@CORVANTIS_BIN=build/release/app/corvantis CV_KDE_FAKE_INPUT=build/release/tests/wayland/cv_kde_fake_input CV_PASTE_TARGET=build/release/app/cv_e2e_paste_target python3 bench/kde_timing.py
	@echo "== GNOME under Wayland: the hotkey to the popup with its rows, Enter to the text in a native window"
	-@CORVANTIS_BIN=build/release/app/corvantis CV_PASTE_TARGET=build/release/app/cv_e2e_paste_target python3 bench/gnome_timing.py
	@echo "== the page bridge with big payloads"
	-@CORVANTIS_BIN=build/release/app/corvantis tests/e2e/run-under-xvfb.sh python3 bench/bridge_timing.py
	@echo "== web UI: page load and root view"
	-@CORVANTIS_BIN=build/release/app/corvantis tests/e2e/run-under-xvfb.sh python3 bench/page_timing.py
	-@cd ui && CV_UI_DIST=$(CURDIR)/build/release/ui/dist node_modules/.bin/vite-node bench/render.ts
	@echo "== web UI: notes screens"
	-@cd ui && CV_UI_DIST=$(CURDIR)/build/release/ui/dist node_modules/.bin/vite-node bench/notes.ts
	@echo "== notes tab with 10,000 notes in the program"
	-@CORVANTIS_BIN=build/release/app/corvantis tests/e2e/run-under-xvfb.sh python3 bench/notes_timing.py
	@echo "== the note editor in the program: a 30 KiB and a 1 MiB note opened and typed into"
	-@CORVANTIS_BIN=build/release/app/corvantis tests/e2e/run-under-xvfb.sh python3 bench/editor_timing.py
	@echo "== speed as the user feels it: tab switches, Runtimes, first start, showing, capture"
	-@CORVANTIS_BIN=build/release/app/corvantis tests/e2e/run-under-xvfb.sh python3 bench/feel_timing.py
	@echo "== what one change costs the pages, and the clipboard tab at 20,000 entries"
	-@CORVANTIS_BIN=build/release/app/corvantis tests/e2e/run-under-xvfb.sh python3 bench/changes_timing.py
	@echo "== search as it is typed: the clipboard popup at 1,000 to 100,000 entries, notes at 1,000 to 50,000"
	-@CORVANTIS_BIN=build/release/app/corvantis tests/e2e/run-under-xvfb.sh python3 bench/search_timing.py
	@echo "== web UI: clipboard screens"
	-@cd ui && CV_UI_DIST=$(CURDIR)/build/release/ui/dist node_modules/.bin/vite-node bench/clipboard.ts
	@echo "== web UI: developer-tool screens: ports"
	-@cd ui && CV_UI_DIST=$(CURDIR)/build/release/ui/dist node_modules/.bin/vite-node bench/ports.ts
	@echo "== web UI: monitor screens: AI"
	-@cd ui && CV_UI_DIST=$(CURDIR)/build/release/ui/dist node_modules/.bin/vite-node bench/ai.ts

# The layout of both sides (clang-format, Prettier) and the web pages' linter (ESLint);
# format rewrites both sides into that layout. The file lists are in scripts/lint.
lint: setup
	@./scripts/lint

format: setup
	@./scripts/lint --fix

clean:
	rm -rf build
