#!/usr/bin/env bash
# The Debian packages that FirstRunE2eTest built with the README's
# dpkg-buildpackage line: lintian finds no error and no warning in them,
# and they install, work, and remove and purge without a trace in a root
# of the test's own. That root is this machine's /usr, /etc and /var seen
# through overlays whose changes stay in memory, in a mount namespace of
# the test's own: the machine's own files and dpkg database are never
# written. In it, both packages are installed by the README's apt install
# line; the server's unit must be in /usr/lib/systemd/system, pass
# systemd-analyze and be enabled by the maintainer scripts; the programs in
# /usr/games must find the font sheet in /usr/share/games/asciidemo;
# another project must build against libasciidemo-dev with find_package
# and with pkg-config; after removal and purge no file of either package,
# and no trace of the unit's enablement, may be left.
#   package_e2e_test.sh SOURCE_DIR PACKAGES_DIR
# Exits 77 (skipped) where mount namespaces are not allowed.
set -eEuo pipefail
trap 'echo "package_e2e_test: failed at line $LINENO: $BASH_COMMAND" >&2' ERR

fail() {
  echo "package_e2e_test: $*" >&2
  exit 1
}

# ---- Inside the namespace ----------------------------------------------------

# The checks in the root, run by the script itself under unshare:
#   package_e2e_test.sh --in-root SOURCE_DIR PACKAGES_DIR LAYERS_DIR
in_root() {
  local source_dir=$1 packages=$2 layers=$3
  local root=$layers/root
  # Everything written below lives in memory and goes with the namespace.
  mount -t tmpfs tmpfs "$layers"
  mkdir -p "$root"
  for dir in usr etc var; do
    mkdir -p "$layers/$dir.upper" "$layers/$dir.work" "$root/$dir"
    mount -t overlay overlay -o "lowerdir=/$dir,upperdir=$layers/$dir.upper,workdir=$layers/$dir.work" \
      "$root/$dir"
  done
  for link in bin lib lib64 sbin; do
    if [ -L "/$link" ]; then ln -s "$(readlink "/$link")" "$root/$link"; fi
  done
  mkdir -p "$root/dev" "$root/proc" "$root/tmp" "$root/run" "$root/root"
  mount --rbind /dev "$root/dev"
  mount -t proc proc "$root/proc"
  mount -t tmpfs tmpfs "$root/tmp"
  # No /run/systemd/system: the maintainer scripts register the unit but
  # start nothing, as in a chroot.
  mount -t tmpfs tmpfs "$root/run"
  mkdir -p "$root/tmp/packages" "$root/tmp/consumer" "$root/tmp/work"
  cp "$packages"/asciidemo_*.deb "$packages"/libasciidemo-dev_*.deb \
    "$root/tmp/packages/"
  cp "$source_dir"/tests/install/consumer/* "$root/tmp/consumer/"
  local in=(chroot "$root" env -i PATH=/usr/local/sbin:/usr/local/bin:/usr/sbin:/usr/bin:/sbin:/bin:/usr/games
            HOME=/root LC_ALL=C.UTF-8)

  echo "== installed by the README's line"
  # As the README gives it, without sudo (the root is ours), from a folder
  # beside the packages as the tree is.
  local install_line
  install_line=$(sed -n 's/^ *sudo \(apt install \.\.\/[^#]*\).*/\1/p' \
    "$source_dir/README.md" | head -n 1)
  [ -n "$install_line" ] || fail "no 'sudo apt install ../' line in README.md"
  mkdir -p "$root/tmp/packages/asciidemo"
  "${in[@]}" sh -c "cd /tmp/packages/asciidemo && $install_line" </dev/null ||
    fail "$install_line failed"
  local unit=/usr/lib/systemd/system/asciidemo-serve.service
  [ -f "$root$unit" ] || fail "no $unit"
  grep -qx 'ExecStart=/usr/games/asciidemo-serve --listen 127.0.0.1:2323' \
    "$root$unit" || fail "$unit does not start /usr/games/asciidemo-serve on loopback"
  local verify
  verify=$("${in[@]}" systemd-analyze verify --man=no "$unit" 2>&1) ||
    fail "systemd-analyze verify: $verify"
  [ -z "$verify" ] || fail "systemd-analyze verify: $verify"
  local enabled
  enabled=$(systemctl --root="$root" is-enabled asciidemo-serve.service || true)
  [ "$enabled" = enabled ] || fail "the unit is '$enabled', not enabled"

  # The recorder finds the sheet from /usr/games in a folder without one,
  # and the launcher reaches the program from any folder (which then fails
  # without a screen, in its own words).
  "${in[@]}" sh -c 'cd /tmp/work && asciidemo-record --frames 1 --ppm frames' ||
    fail "asciidemo-record found no font sheet"
  [ -s "$root/tmp/work/frames/frame-00000.ppm" ] || fail "no recorded frame"
  local launched
  launched=$("${in[@]}" sh -c 'cd / && SDL_VIDEODRIVER=none asciidemo 2>&1' || true)
  case "$launched" in
    *"asciidemo: cannot open the 640x480 screen"*) ;;
    *) fail "the launcher did not reach the program: $launched" ;;
  esac
  # Bash completion for every program, where bash-completion looks.
  for program in asciidemo asciidemo-fullscreen asciidemo-play \
      asciidemo-term asciidemo-record asciidemo-serve; do
    [ -f "$root/usr/share/bash-completion/completions/$program" ] ||
      fail "no bash completion for $program"
  done

  echo "== another project against libasciidemo-dev"
  for mode in find_package pkg-config; do
    local option=-DCONSUMER_PKG_CONFIG=OFF
    [ "$mode" = pkg-config ] && option=-DCONSUMER_PKG_CONFIG=ON
    "${in[@]}" sh -c "cmake -S /tmp/consumer -B /tmp/consumer-$mode $option \
        >/dev/null && cmake --build /tmp/consumer-$mode >/dev/null &&
      SDL_VIDEODRIVER=dummy /tmp/consumer-$mode/consumer \
        /usr/share/games/asciidemo/font8x8.ppm /tmp/text-$mode.ppm 'Packaged!'" ||
      fail "the consumer did not build or run with $mode"
    [ -s "$root/tmp/text-$mode.ppm" ] || fail "the consumer drew nothing ($mode)"
  done

  echo "== removed and purged"
  "${in[@]}" dpkg --purge asciidemo libasciidemo-dev
  # Whatever the packages or their scripts left would be in the overlays'
  # upper layers, the only place the root was written.
  local left
  left=$(cd "$layers" && find usr.upper etc.upper var.upper \
    -name '*asciidemo*' ! -type c | sort)
  [ -z "$left" ] || fail "left after purge: $left"
  enabled=$(systemctl --root="$root" is-enabled asciidemo-serve.service 2>&1 || true)
  case "$enabled" in
    *"No such file"* | *"not-found"* | "") ;;
    *) fail "the unit is still known after purge: $enabled" ;;
  esac
}

if [ "${1:-}" = --in-root ]; then
  shift
  in_root "$@"
  exit 0
fi

# ---- Outside: lintian, then the namespace --------------------------------------

source_dir=$1
packages=$2
changes=$(ls "$packages"/asciidemo_*.changes 2>/dev/null || true)
[ -n "$changes" ] || fail "no .changes in $packages (FirstRunE2eTest builds the packages)"

echo "== lintian"
status=0
lintian_output=$(lintian --display-info --pedantic "$changes" 2>&1) || status=$?
echo "$lintian_output"
[ "$status" -eq 0 ] || fail "lintian exited with $status"
! grep -E '^[EW]: ' <<<"$lintian_output" || fail "lintian errors or warnings"

echo "== what each package holds"
architecture=$(dpkg --print-architecture)
program_deb=$(ls "$packages"/asciidemo_*_"$architecture".deb)
library_deb=$(ls "$packages"/libasciidemo-dev_*_"$architecture".deb)
# Fields: package file, field, a value it must hold (a pattern of grep -E).
while read -r deb name pattern; do
  value=$(dpkg-deb -f "${!deb}" "$name")
  grep -qE -- "$pattern" <<<"$value" || fail "$deb's $name lacks $pattern: $value"
done <<'FIELDS'
program_deb Section ^games$
program_deb Maintainer ^asciidemo maintainers <[^@ ]+@[^@ ]+>$
program_deb Depends libsdl1\.2debian
program_deb Depends libncursesw?6
program_deb Depends libgif7
program_deb Depends libtelnet2
program_deb Depends liburing2
program_deb Description ^real-time text-mode demo
library_deb Section ^libdevel$
library_deb Depends libsdl1\.2-dev
FIELDS
for deb in "$program_deb" "$library_deb"; do
  synopsis=$(dpkg-deb -f "$deb" Description)
  synopsis=${synopsis%%$'\n'*}
  [ ${#synopsis} -lt 80 ] || fail "a synopsis of ${#synopsis} characters"
done
# Paths each package must hold (patterns of grep -E on its listing), and
# with a leading '!' must not.
while read -r deb pattern; do
  listing=$(dpkg-deb -c "${!deb}" | awk '{print $6}')
  case "$pattern" in
    '!'*) ! grep -qE -- "${pattern#!}" <<<"$listing" ||
            fail "$deb holds ${pattern#!}" ;;
    *) grep -qE -- "$pattern" <<<"$listing" || fail "$deb lacks $pattern" ;;
  esac
done <<'PATHS'
program_deb ^./usr/games/asciidemo-fullscreen$
program_deb ^./usr/games/asciidemo-serve$
program_deb ^./usr/libexec/asciidemo/asciidemo$
program_deb ^./usr/share/games/asciidemo/font8x8.ppm$
program_deb ^./usr/share/man/man6/asciidemo-serve.6.gz$
program_deb ^./usr/share/bash-completion/completions/asciidemo-term$
program_deb ^./usr/lib/systemd/system/asciidemo-serve.service$
program_deb ^./usr/share/doc/asciidemo/README.Debian$
program_deb !^./usr/bin/
program_deb !^./usr/include/
program_deb !\.a$
library_deb ^./usr/include/asciidemo/img/img.h$
library_deb ^./usr/lib/[^/]+/libasciidemo_modules\.a$
library_deb ^./usr/lib/[^/]+/cmake/asciidemo/asciidemoConfig\.cmake$
library_deb ^./usr/lib/[^/]+/pkgconfig/asciidemo\.pc$
library_deb !^./usr/games/
PATHS

if ! unshare --mount true 2>/dev/null; then
  echo "package_e2e_test: skipped: no mount namespace allowed here"
  exit 77
fi
work=$(mktemp -d "${TMPDIR:-/tmp}/asciidemo-package-XXXXXX")
trap 'rm -rf "$work"' EXIT
mkdir "$work/layers"
unshare --mount --propagation private \
  "$0" --in-root "$source_dir" "$packages" "$work/layers"
echo "package_e2e_test: passed"
