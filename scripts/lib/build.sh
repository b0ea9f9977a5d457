# The programs' build as the user-facing scripts make it (scripts/demo,
# scripts/soak): optimised, without the tests and the benchmarks, so that it
# needs nothing beyond what scripts/setup installs without an argument.
# Sourced, not run:
#   build_programs SOURCE BUILD [CMAKE_ARGUMENT...] -- TARGET...
# configures BUILD from SOURCE with those settings (and the arguments given)
# and builds the targets. A test (tests/install/first_run_e2e_test.sh) builds
# the same way with every test-only package hidden from CMake.

# The programs scripts/demo builds and may show.
asciidemo_demo_programs=(asciidemo asciidemo-fullscreen asciidemo-play
                         asciidemo-term asciidemo-record)

asciidemo_program_settings=(
  -DCMAKE_BUILD_TYPE=Release
  -DBUILD_TESTING=OFF     # GoogleTest: installed by 'scripts/setup test' only
  -DASCIIDEMO_BENCH=OFF   # Google Benchmark: likewise
)

build_programs() {
  local source=$1 build=$2
  shift 2
  local arguments=()
  while [ $# -gt 0 ] && [ "$1" != -- ]; do
    arguments+=("$1")
    shift
  done
  [ $# -gt 0 ] && shift  # the --
  cmake -S "$source" -B "$build" "${asciidemo_program_settings[@]}" \
    "${arguments[@]}" >/dev/null
  cmake --build "$build" -j "$(nproc)" --target "$@"
}
