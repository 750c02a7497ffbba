#!/usr/bin/env bash
# Lays out the demo installation in a folder of its own, as the scripts do,
# and checks the program there: no debug sections, a debug link that names
# the file kept beside the build, which holds them, and no debug file in the
# installation. With a loader the Windows installation, else the Linux one.
#   installed_program_test.sh SHELL_BINARY [LOADER_DLL]
set -euo pipefail
. "$(dirname "$0")/../../scripts/lib/demo.sh"
shell=$1 loader=${2:-}
work=$(mktemp -d "${TMPDIR:-/tmp}/vemtra-installed-program.XXXXXX")
trap 'rm -rf "$work"' EXIT
install=$work/install

if [[ -n $loader ]]; then
  vemtra_lay_out_windows_demo_installation "$install" "$shell" "$loader"
  installed=$install/vemtra.exe objdump=x86_64-w64-mingw32-objdump objcopy=x86_64-w64-mingw32-objcopy
else
  vemtra_lay_out_demo_installation "$install" "$shell"
  installed=$install/vemtra objdump=objdump objcopy=objcopy
fi

fail() { echo "FAIL: $*" >&2; exit 1; }
sections() { "$objdump" -h "$1" | awk '$1 ~ /^[0-9]+$/ { print $2 }'; }

installed_sections=$(sections "$installed")
! grep -q '^\.debug_' <<<"$installed_sections" || fail "the installed program has debug sections"
grep -qx '\.gnu_debuglink' <<<"$installed_sections" || fail "the installed program has no debug link"
# The link is the file's name, ended by a zero, then its checksum.
"$objcopy" --dump-section .gnu_debuglink="$work/link" "$installed" "$work/unused"
link=$(tr '\0' '\n' <"$work/link" | head -n 1)
[[ $link == "$(basename "$shell").debug" ]] || fail "the debug link names '$link'"
grep -qx '\.debug_info' <<<"$(sections "$shell.debug")" || fail "$shell.debug holds no debug information"
[[ -z $(find "$install" -name '*.debug') ]] || fail "the installation holds a debug file"
echo "installed program: passed"
