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

# cv_page_test_blocks(<file> <out-var>): "<line>:<name>" for each top-level describe block of a
# page-test file, the name with every run of characters other than letters and digits made "_".
function(cv_page_test_blocks path out_var)
  file(READ ${path} text)
  # Semicolons would split CMake's lists; no block header needs them.
  string(REPLACE ";" "," text "${text}")
  # A test outside every block would be in no entry.
  if(text MATCHES "(^|\n)(it|test)[.(]")
    message(FATAL_ERROR "${path} has a test outside every top-level describe block: page tests are run by block")
  endif()
  string(REGEX MATCHALL "(^|\n)describe\\(\"[^\"\n]+\"" headers "${text}")
  set(blocks "")
  set(names "")
  set(from 0)
  foreach(header IN LISTS headers)
    string(REGEX REPLACE "^\n" "" header "${header}")
    string(SUBSTRING "${text}" ${from} -1 rest)
    string(FIND "${rest}" "${header}" at)
    math(EXPR offset "${from} + ${at}")
    string(SUBSTRING "${text}" 0 ${offset} before)
    string(REGEX MATCHALL "\n" breaks "${before}")
    list(LENGTH breaks line)
    math(EXPR line "${line} + 1")
    string(LENGTH "${header}" length)
    math(EXPR from "${offset} + ${length}")
    string(REGEX REPLACE "^describe\\(\"(.*)\"$" "\\1" name "${header}")
    string(REGEX REPLACE "[^A-Za-z0-9]+" "_" name "${name}")
    string(REGEX REPLACE "^_|_$" "" name "${name}")
    if(name IN_LIST names)
      message(FATAL_ERROR "${path}: two describe blocks are named ${name}")
    endif()
    list(APPEND names ${name})
    list(APPEND blocks "${line}:${name}")
  endforeach()
  set(${out_var} ${blocks} PARENT_SCOPE)
endfunction()

if(CV_BUILD_TESTS)
  # The pages' units (Vitest in Node) and the pages themselves in Debian's Chromium, against a
  # fake of the shell's bridge and the production build above.
  add_test(NAME ui_units COMMAND ${CV_NPM} run --silent test WORKING_DIRECTORY ${CV_UI_DIR})
  # Each top-level describe block of a page-test file is its own entry with its own Chromium,
  # named ui_chromium/<file>/<block> and picked by its line (Vitest's file:line filter), so the
  # blocks run side by side with everything else instead of a long file one test after another.
  # A page test spends most of its time waiting on the browser, not computing, so one
  # processor is what an entry takes.
  # A file whose suite says `webkit: true` has its blocks run in WebKitGTK too, as
  # ui_webkit/<file>/<block>: MiniBrowser under WebKitWebDriver on an X server of the entry's own
  # (tests/ui/webkit.ts). Nothing there is skipped: a missing part fails the entry, naming it.
  file(GLOB cv_ui_page_tests CONFIGURE_DEPENDS ${CV_UI_DIR}/tests/ui/*.test.ts)
  foreach(path IN LISTS cv_ui_page_tests)
    set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${path})
    get_filename_component(file ${path} NAME)
    string(REGEX REPLACE "\\.test\\.ts$" "" stem ${file})
    file(READ ${path} cv_page_text)
    string(FIND "${cv_page_text}" "webkit: true" cv_in_webkit)
    cv_page_test_blocks(${path} blocks)
    if(NOT blocks)
      message(FATAL_ERROR "${file} has no top-level describe block: page tests are run by block")
    endif()
    foreach(block IN LISTS blocks)
      string(REGEX REPLACE "^([0-9]+):(.*)$" "\\1" line "${block}")
      string(REGEX REPLACE "^([0-9]+):(.*)$" "\\2" name "${block}")
      add_test(NAME ui_chromium/${stem}/${name}
               COMMAND sh -c "command -v chromium >/dev/null || { echo 'SKIPPED: chromium is not installed (scripts/setup installs it)'; exit 0; }; exec \"$0\" run --silent test:ui -- \"$1\"" ${CV_NPM} tests/ui/${file}:${line}
               WORKING_DIRECTORY ${CV_UI_DIR})
      set_tests_properties(ui_chromium/${stem}/${name} PROPERTIES ENVIRONMENT "CV_UI_DIST=${cv_ui_dist}" TIMEOUT 600
                           SKIP_REGULAR_EXPRESSION "^SKIPPED:" LABELS page PROCESSORS 1 COST 60)
      if(NOT cv_in_webkit EQUAL -1)
        add_test(NAME ui_webkit/${stem}/${name} COMMAND ${CV_NPM} run --silent test:ui -- tests/ui/${file}:${line}
                 WORKING_DIRECTORY ${CV_UI_DIR})
        set_tests_properties(ui_webkit/${stem}/${name} PROPERTIES
                             ENVIRONMENT "CV_UI_DIST=${cv_ui_dist};CV_UI_ENGINE=webkit" TIMEOUT 600
                             LABELS page PROCESSORS 1 COST 60)
      endif()
    endforeach()
  endforeach()
endif()
