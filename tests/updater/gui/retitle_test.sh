#!/usr/bin/env bash
# Runs retitle_probe on the (virtual) display and waits for its main window
# to carry the update's title; with keep-fails, also for the line of the
# keep that failed.
#   retitle_test.sh PROBE [keep-fails]
set -uo pipefail
probe=$1
mode=${2:-}
work=$(mktemp -d)
export XDG_STATE_HOME=$work/state TMPDIR=$work/tmp XDG_RUNTIME_DIR=$work/xdg-runtime
mkdir -p "$TMPDIR"
mkdir -m 700 "$XDG_RUNTIME_DIR"
"$probe" $mode >"$work/probe.out" 2>&1 &
pid=$!
# A failed keep must have said so, once.
kept_as_asked() {
  [[ $mode != keep-fails ]] ||
    [[ $(tr -d '\r' <"$work/probe.out" | grep -c '^\[updater\] could not keep update for next launch: .') == 1 ]]
}
title="Vemtra — update 0.1.7 will install when you close or reopen"
result=1
for _ in $(seq 300); do
  if xdotool search --name "^${title}\$" >/dev/null 2>&1 && grep -qx staged "$work/probe.out" && kept_as_asked; then
    result=0
    break
  fi
  sleep 0.1
done
if [[ $result != 0 ]]; then
  echo "no window is titled: $title" >&2
  cat "$work/probe.out" >&2
fi
kill "$pid" 2>/dev/null
wait "$pid" 2>/dev/null
rm -rf "$work"
exit "$result"
