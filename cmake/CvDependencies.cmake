# Dependency targets. SQLite and BLAKE3 are compiled from source as static
# libraries of their own; everything else comes from Debian's -dev packages.

find_package(PkgConfig REQUIRED)
find_package(nlohmann_json 3.11 REQUIRED)
find_package(OpenSSL 3 REQUIRED)
# Texts built from templates (libfmt-dev).
find_package(fmt 9 REQUIRED)
# Picture codecs of libs/imaging (libpng-dev, libjpeg62-turbo-dev); found here
# so the benchmarks and tests can make pictures too.
find_package(PNG REQUIRED)
find_package(JPEG REQUIRED)
# HTTPS clients (libcurl4-openssl-dev): ours for the vendors' endpoints and the
# sync service's; ICU's case mapping (libicu-dev); sync's sealing and random
# (libsodium-dev) and key derivation (libargon2-dev); for the tests,
# cpp-httplib's servers (libcpp-httplib-dev): the loopback HTTPS server and the
# stand-in of the sync service.
find_package(CURL 7.87 REQUIRED)
find_package(ICU 72 REQUIRED COMPONENTS uc)
pkg_check_modules(SODIUM REQUIRED IMPORTED_TARGET libsodium)
pkg_check_modules(ARGON2 REQUIRED IMPORTED_TARGET libargon2)
pkg_check_modules(CppHttplib REQUIRED IMPORTED_TARGET cpp-httplib)
# libgif-dev, libtiff-dev, libwebp-dev (the last has no CMake package).
find_package(GIF 5 REQUIRED)
find_package(TIFF 4.5 REQUIRED)
pkg_check_modules(WEBP REQUIRED IMPORTED_TARGET libwebp)

# SQLite 3.46.0 amalgamation, unpacked by scripts/setup.
set(CV_SQLITE_DIR ${CMAKE_SOURCE_DIR}/third_party/sqlite3)
if(NOT EXISTS ${CV_SQLITE_DIR}/sqlite3.c)
  message(FATAL_ERROR "SQLite amalgamation missing in ${CV_SQLITE_DIR}: run scripts/setup")
endif()
add_library(cv_sqlite3 STATIC ${CV_SQLITE_DIR}/sqlite3.c)
target_include_directories(cv_sqlite3 SYSTEM PUBLIC ${CV_SQLITE_DIR})
target_compile_definitions(cv_sqlite3 PRIVATE
  SQLITE_ENABLE_FTS5
  SQLITE_THREADSAFE=2          # connections are serialised by our own mutex
  SQLITE_TEMP_STORE=2          # sorts and temp tables in memory: no temp file per ORDER BY
  SQLITE_DQS=0
  SQLITE_DEFAULT_MEMSTATUS=0
  SQLITE_OMIT_LOAD_EXTENSION
  SQLITE_OMIT_DEPRECATED)
# Optimised a little where it is what the tests run (the debug and fuzz builds): at -O2 the
# amalgamation is the build's longest file, at -O1 it compiles in about a third of the time.
target_compile_options(cv_sqlite3 PRIVATE $<IF:$<CONFIG:Debug>,-O1,-O2> -w)
set_target_properties(cv_sqlite3 PROPERTIES POSITION_INDEPENDENT_CODE ON)

# BLAKE3 C sources with the x86-64 assembly, as Debian ships them with the Rust crate.
set(CV_BLAKE3_DIR /usr/share/cargo/registry/blake3-1.3.1/c)
if(NOT EXISTS ${CV_BLAKE3_DIR}/blake3.c)
  message(FATAL_ERROR "BLAKE3 sources missing in ${CV_BLAKE3_DIR}: run scripts/setup")
endif()
add_library(cv_blake3 STATIC
  ${CV_BLAKE3_DIR}/blake3.c
  ${CV_BLAKE3_DIR}/blake3_dispatch.c
  ${CV_BLAKE3_DIR}/blake3_portable.c
  ${CV_BLAKE3_DIR}/blake3_sse2_x86-64_unix.S
  ${CV_BLAKE3_DIR}/blake3_sse41_x86-64_unix.S
  ${CV_BLAKE3_DIR}/blake3_avx2_x86-64_unix.S
  ${CV_BLAKE3_DIR}/blake3_avx512_x86-64_unix.S)
target_include_directories(cv_blake3 SYSTEM PUBLIC ${CV_BLAKE3_DIR})
target_compile_options(cv_blake3 PRIVATE -O3 -w)
set_target_properties(cv_blake3 PROPERTIES POSITION_INDEPENDENT_CODE ON)
