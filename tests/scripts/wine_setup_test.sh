#!/usr/bin/env bash
# Prepares a Wine prefix the way scripts/test does on a new machine (no
# template in the cache, no prefix, errexit on), then runs a Windows program
# in it. Everything it makes is its own and is gone when it ends.
# wine_setup_test.sh SOURCE_DIR PROGRAM_EXE
set -euo pipefail
source_dir=$1
program=$2
work=$(mktemp -d)
trap 'WINEPREFIX=$work/prefix wineserver -k >/dev/null 2>&1 || true; rm -rf "$work"' EXIT

# Wine's processes keep the output they were started with open: a file,
# not a pipe, so that nothing waits for the session to end.
status=0
env -u WINEPREFIX XDG_CACHE_HOME="$work/cache" VEMTRA_WINEPREFIX="$work/prefix" bash -c '
  set -euo pipefail
  . "$1/scripts/lib/wine.sh"
  . "$1/scripts/lib/setup_step.sh"
  vemtra_setup_step "preparing the Wine prefix" vemtra_prepare_wine_prefix
  vemtra_start_wineserver
  vemtra_without_aslr wine "$2" args "made from nothing" </dev/null
  vemtra_without_aslr wine cmd /c ver </dev/null
  vemtra_stop_wineserver
' setup "$source_dir" "$program" >"$work/output" 2>&1 || status=$?

fail() {
  echo "FAILED: $1" >&2
  echo "--- what the set-up and the program said:" >&2
  cat "$work/output" >&2
  exit 1
}
((status == 0)) || fail "the set-up or the program ended with status $status"
grep -qxF '[made from nothing]' <(tr -d '\r' <"$work/output") || fail "the program did not run in the new prefix"
# The Node.js we ship refuses the Windows 7 a new prefix reports.
grep -q 'Windows 10\.0' "$work/output" || fail "the new prefix does not report Windows 10"
[[ -f $work/cache/vemtra/wine-template/.vemtra-ready ]] || fail "no template was left in the cache"
echo "prepared from nothing; the program ran"
