# The link library's Rust crate, built by Debian's own cargo and rustc from Debian's packaged crates
# (/usr/share/cargo/registry, see .cargo/config.toml), offline. Both tools are called by path so a
# user's own toolchain on PATH is never picked up; the target folder stays in the build tree and is
# reused, so only the crate's own files recompile after the first build.
set(velmora_cargo /usr/bin/cargo)
set(velmora_rustc /usr/bin/rustc)
if(NOT EXISTS ${velmora_cargo} OR NOT EXISTS ${velmora_rustc})
  message(FATAL_ERROR "The link library needs Debian's cargo and rustc (scripts/install-deps.sh)")
endif()
set(link_crate ${CMAKE_CURRENT_LIST_DIR})
set(link_cargo_target ${PROJECT_BINARY_DIR}/cargo-target)
set(link_archive ${link_cargo_target}/release/libvelmora_link.a)
set(link_cargo_env ${CMAKE_COMMAND} -E env --unset=RUSTUP_TOOLCHAIN --unset=RUSTFLAGS
    CARGO_HOME=${link_crate}/.cargo CARGO_TARGET_DIR=${link_cargo_target} RUSTC=${velmora_rustc} RUSTDOC=/usr/bin/rustdoc)
set(link_targets --lib)
# A fuzz build's crate carries libFuzzer's coverage counters too, so that the carrier's fuzz
# targets are guided through its own parsers rather than only through their C++ side. Named, the
# target keeps the flags off the build scripts and macros, which run on the host unlinked to it.
if(VELMORA_FUZZ)
  execute_process(COMMAND ${velmora_rustc} -vV OUTPUT_VARIABLE link_rustc_about)
  string(REGEX MATCH "host: ([^\n]+)" link_rust_host_line "${link_rustc_about}")
  set(link_rust_host ${CMAKE_MATCH_1})
  set(link_archive ${link_cargo_target}/${link_rust_host}/release/libvelmora_link.a)
  list(APPEND link_targets --target ${link_rust_host})
  list(APPEND link_cargo_env "RUSTFLAGS=-Cpasses=sancov-module -Cllvm-args=-sanitizer-coverage-level=3 -Cllvm-args=-sanitizer-coverage-inline-8bit-counters -Cllvm-args=-sanitizer-coverage-pc-table -Cllvm-args=-sanitizer-coverage-trace-compares")
endif()
file(GLOB_RECURSE link_rust_sources CONFIGURE_DEPENDS ${link_crate}/src/*.rs)
# The tests' beat server and the engine's benchmark are programs of the crate, built by the same
# cargo run only where tests or benchmarks are built; the program never runs either.
set(link_outputs ${link_archive})
if(BUILD_TESTING)
  set(VELMORA_BEATSERVER ${link_cargo_target}/release/beatserver CACHE INTERNAL "The tests' beat server")
  list(APPEND link_outputs ${VELMORA_BEATSERVER})
  # The crate's own tests are built by the same run: cargo then settles one set of features (the
  # tests add tokio's paused clock), so the dependencies compile once rather than again for the
  # tests. The test build's archive carries that clock unused; the program's own build never does.
  list(APPEND link_targets --bin beatserver --tests)
endif()
if(VELMORA_BENCHMARKS)
  set(VELMORA_BEATBENCH ${link_cargo_target}/release/beatbench CACHE INTERNAL "The beat engine's benchmark")
  list(APPEND link_outputs ${VELMORA_BEATBENCH})
  list(APPEND link_targets --bin beatbench)
endif()
add_custom_command(OUTPUT ${link_outputs}
  COMMAND ${link_cargo_env} ${velmora_cargo} build --release --offline -j2 ${link_targets}
          --manifest-path ${link_crate}/Cargo.toml
  DEPENDS ${link_rust_sources} ${link_crate}/Cargo.toml ${link_crate}/Cargo.lock ${link_crate}/.cargo/config.toml
  COMMENT "Building the link library's Rust crate"
  USES_TERMINAL
  VERBATIM)
add_custom_target(velmora_link_crate DEPENDS ${link_outputs})
add_library(velmora_link_rust STATIC IMPORTED GLOBAL)
set_target_properties(velmora_link_rust PROPERTIES IMPORTED_LOCATION ${link_archive})
find_package(Threads REQUIRED)
# What Rust's standard library needs from the C library.
target_link_libraries(velmora_link_rust INTERFACE Threads::Threads ${CMAKE_DL_LIBS} m)
add_dependencies(velmora_link velmora_link_crate)
target_link_libraries(velmora_link PUBLIC velmora_link_rust)

# The crate's own unit tests (the datagram side), run by CTest through the same cargo.
if(BUILD_TESTING)
  add_test(NAME link_crate_tests
           COMMAND ${link_cargo_env} ${velmora_cargo} test --release --offline -j2
                   --manifest-path ${link_crate}/Cargo.toml)
  set_tests_properties(link_crate_tests PROPERTIES TIMEOUT 900 LABELS "link")
endif()
