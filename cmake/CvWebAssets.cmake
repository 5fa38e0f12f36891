# The web UI in ui/: its packages come from the committed lockfile (npm ci), its production
# build goes to <build>/ui/dist, and ui/scripts/embed-assets.mjs turns that output into the
# C++ table of Brotli streams and script hashes that cv_embedded_assets compiles. Nothing
# here needs a step of its own: building the program runs all of it when its inputs change.

find_program(CV_NODE NAMES node nodejs REQUIRED)
find_program(CV_NPM npm REQUIRED)
pkg_check_modules(CV_BROTLI REQUIRED IMPORTED_TARGET libbrotlidec)
# Tests and benchmarks make streams of their own.
pkg_check_modules(CV_BROTLI_ENC REQUIRED IMPORTED_TARGET GLOBAL libbrotlienc)

set(CV_UI_DIR ${CMAKE_SOURCE_DIR}/ui)
# The packages live in ui/node_modules, shared by every build tree and by scripts/setup, so each
# tree keeps a stamp of its own and installs only when npm's record of the last install is older
# than the lockfile: a second tree, or a build right after setup, does not install them again.
set(cv_ui_installed ${CMAKE_BINARY_DIR}/ui-packages.stamp)
add_custom_command(OUTPUT ${cv_ui_installed}
  COMMAND sh -c "test node_modules/.package-lock.json -nt package-lock.json || exec \"$0\" ci --no-audit --no-fund --loglevel=error" ${CV_NPM}
  COMMAND ${CMAKE_COMMAND} -E touch ${cv_ui_installed}
  DEPENDS ${CV_UI_DIR}/package.json ${CV_UI_DIR}/package-lock.json
  WORKING_DIRECTORY ${CV_UI_DIR}
  COMMENT "Installing the web build's packages from the lockfile, where they are older than it"
  VERBATIM)

# The pages' types of every command and event, written from the native catalogues into
# ui/generated/ (not kept in git). The writer replaces the file only when its text changes, so
# build trees side by side agree on it; the stamp is this tree's record of having written it.
set(cv_page_types_stamp ${CMAKE_BINARY_DIR}/page-types.stamp)
add_custom_command(OUTPUT ${cv_page_types_stamp}
  COMMAND cv_write_page_types ${CV_UI_DIR}/generated/contract.ts
  COMMAND ${CMAKE_COMMAND} -E touch ${cv_page_types_stamp}
  DEPENDS cv_write_page_types
  COMMENT "Writing the pages' types from the catalogues of commands and events"
  VERBATIM)
add_custom_target(cv_page_types DEPENDS ${cv_page_types_stamp})

file(GLOB_RECURSE cv_ui_sources CONFIGURE_DEPENDS ${CV_UI_DIR}/src/*)
set(cv_ui_dist ${CMAKE_BINARY_DIR}/ui/dist)
set(cv_embedded_cpp ${CMAKE_BINARY_DIR}/generated/embedded_assets.cpp)
add_custom_command(OUTPUT ${cv_embedded_cpp}
  COMMAND ${CV_NPM} run --silent build -- --outDir ${cv_ui_dist} --emptyOutDir --logLevel warn
  COMMAND ${CV_NODE} ${CV_UI_DIR}/scripts/embed-assets.mjs ${cv_ui_dist} ${cv_embedded_cpp}
  DEPENDS ${cv_ui_installed} ${cv_page_types_stamp} ${cv_ui_sources} ${CV_UI_DIR}/index.html ${CV_UI_DIR}/vite.config.ts
          ${CV_UI_DIR}/tsconfig.json ${CV_UI_DIR}/scripts/embed-assets.mjs
  WORKING_DIRECTORY ${CV_UI_DIR}
  COMMENT "Building the web UI and embedding its files"
  VERBATIM)

# The generated table alone, so that tests can link the program's real files.
add_library(cv_embedded_assets STATIC ${cv_embedded_cpp})
target_include_directories(cv_embedded_assets PUBLIC ${CMAKE_SOURCE_DIR}/app)
cv_target_defaults(cv_embedded_assets)

if(CV_BUILD_TESTS)
  # The pages' units (Vitest in Node) and the pages themselves in Debian's Chromium, against a
  # fake of the shell's bridge and the production build above.
  add_test(NAME ui_units COMMAND ${CV_NPM} run --silent test WORKING_DIRECTORY ${CV_UI_DIR})
  # Each page-test file is its own entry with its own Chromium, so the files run side by side
  # with everything else instead of in one long run.
  file(GLOB cv_ui_page_tests CONFIGURE_DEPENDS ${CV_UI_DIR}/tests/ui/*.test.ts)
  foreach(path IN LISTS cv_ui_page_tests)
    get_filename_component(file ${path} NAME)
    string(REGEX REPLACE "\\.test\\.ts$" "" stem ${file})
    add_test(NAME ui_chromium/${stem}
             COMMAND sh -c "command -v chromium >/dev/null || { echo 'SKIPPED: chromium is not installed (scripts/setup installs it)'; exit 0; }; exec \"$0\" run --silent test:ui -- \"$1\"" ${CV_NPM} tests/ui/${file}
             WORKING_DIRECTORY ${CV_UI_DIR})
    set_tests_properties(ui_chromium/${stem} PROPERTIES ENVIRONMENT "CV_UI_DIST=${cv_ui_dist}" TIMEOUT 600
                         SKIP_REGULAR_EXPRESSION "^SKIPPED:" LABELS page PROCESSORS 2 COST 60)
  endforeach()
endif()
