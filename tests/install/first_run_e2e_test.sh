#!/usr/bin/env bash
# A newcomer's first commands on a machine where only scripts/setup ran,
# without an argument: scripts/demo's build of the programs, and the README's
# Install section (everything built, installed into a prefix, packaged as a
# Debian package). Every CMake package that only the tests or the benchmarks
# look for (the find_package calls of tests/ and bench/) is hidden from
# CMake here, so a build that needs one of them fails this test; the
# README's Install line must carry the same settings as scripts/demo's
# build.
#   first_run_e2e_test.sh SOURCE_DIR PACKAGES_DIR
set -euo pipefail
source_dir=$1
packages=$2
# shellcheck source=scripts/lib/build.sh
. "$source_dir/scripts/lib/build.sh"

fail() {
  echo "first_run_e2e_test: $*" >&2
  exit 1
}

install_line=$(grep -m 1 -E '^ +\./scripts/setup && cmake ' \
  "$source_dir/README.md" || true)
[ -n "$install_line" ] || fail "no './scripts/setup && cmake' line in README.md"
# The command after 'scripts/setup package &&', up to its comment.
package_command=$(sed -n 's/^ *\.\/scripts\/setup package && \(dpkg-buildpackage [^#]*\).*/\1/p' \
  "$source_dir/README.md" | head -n 1)
[ -n "$package_command" ] ||
  fail "no './scripts/setup package && dpkg-buildpackage' line in README.md"
for setting in "${asciidemo_program_settings[@]}"; do
  case "$install_line" in
    *" $setting "*) ;;
    *) fail "the README's Install line lacks $setting" ;;
  esac
done

hidden=(--no-warn-unused-cli)
while read -r package; do
  hidden+=("-DCMAKE_DISABLE_FIND_PACKAGE_$package=ON")
done < <(sed -n 's/.*find_package(\([A-Za-z0-9_]*\).*/\1/p' \
  "$source_dir/tests/CMakeLists.txt" "$source_dir/bench/CMakeLists.txt" |
  sort -u)
[ ${#hidden[@]} -gt 1 ] || fail "no test-only package found to hide"
echo "hidden from CMake: ${hidden[*]:1}"

work=$(mktemp -d "${TMPDIR:-/tmp}/asciidemo-first-run-XXXXXX")
trap 'rm -rf "$work"' EXIT
build="$work/build"

echo "== scripts/demo's build"
build_programs "$source_dir" "$build" "${hidden[@]}" -- \
  "${asciidemo_demo_programs[@]}"
for program in "${asciidemo_demo_programs[@]}"; do
  [ -x "$build/bin/$program" ] || fail "$program was not built"
done

echo "== the README's Install section"
cmake --build "$build" -j "$(nproc)"
cmake --install "$build" --prefix "$work/prefix" >/dev/null
# The packages, from a copy of the source tree (dpkg-buildpackage writes
# into the tree and beside it), without what a developer's tree holds
# besides the sources.
rm -rf "$packages"
mkdir -p "$packages/asciidemo"
tar -C "$source_dir" --exclude=./build --exclude=./out --exclude=./.git \
  --exclude=node_modules -cf - . | tar -C "$packages/asciidemo" -xf -
(cd "$packages/asciidemo" && eval "$package_command") >"$packages/build.log" 2>&1 ||
  { tail -n 30 "$packages/build.log" >&2; fail "$package_command failed"; }
for package in asciidemo libasciidemo-dev; do
  ls "$packages/${package}"_*.deb >/dev/null ||
    fail "$package_command made no $package package"
done
echo "first_run_e2e_test: passed"
