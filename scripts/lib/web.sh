# Building the web version with Emscripten, for scripts/web, scripts/web-bench
# and the browser test (tests/frontends/web/run_browser_e2e_test). Sourced,
# not run; it installs nothing (scripts/setup web or test does):
#   build_web FOLDER [TARGET...]   configure FOLDER as an Emscripten build of
#                                  this tree and build the targets (default
#                                  asciidemo-web); the page, asciidemo-web.js,
#                                  its WebAssembly and the font sheet's data
#                                  land in FOLDER/bin. Returns 1 after the
#                                  build's log on standard error on failure.

web_root=$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)

build_web() {
  local folder=$1
  shift
  local targets=("$@")
  [ ${#targets[@]} -eq 0 ] && targets=(asciidemo-web)
  # Debian's emcc runs its optimiser on Node.js with Debian's own modules.
  export NODE_PATH=${NODE_PATH:-/usr/share/nodejs}
  mkdir -p "$folder"
  local log="$folder/web-build.log"
  if ! { emcmake cmake -S "$web_root" -B "$folder" -DCMAKE_BUILD_TYPE=Release \
           -DBUILD_TESTING=OFF -DASCIIDEMO_BENCH=ON &&
         cmake --build "$folder" -j "$(nproc)" --target "${targets[@]}"; } \
      >"$log" 2>&1; then
    cat "$log" >&2
    echo "$(basename "$0"): the web build failed" >&2
    return 1
  fi
}
