#!/usr/bin/env bash
# The error dialog on a real display (Xvfb): it opens with the caption as its
# title, blocks the caller until OK is pressed, and then returns.
set -uo pipefail
program=$1
caption="Vemtra — Startup problem"
out=$(mktemp)
trap 'rm -f "$out"' EXIT

"$program" "$caption" "Vemtra could not start." >"$out" 2>/dev/null &
pid=$!
window=
for _ in $(seq 100); do
  window=$(xdotool search --name "^${caption}\$" 2>/dev/null | head -1)
  [[ -n $window ]] && break
  sleep 0.1
done
if [[ -z $window ]]; then
  echo "no dialog window appeared"; kill "$pid"; exit 1
fi
sleep 0.5
if grep -q returned "$out"; then
  echo "the call returned while the dialog was open"; kill "$pid"; exit 1
fi
xdotool windowfocus --sync "$window" 2>/dev/null
xdotool key Return
for _ in $(seq 100); do
  kill -0 "$pid" 2>/dev/null || break
  sleep 0.1
done
if kill -0 "$pid" 2>/dev/null; then
  echo "the dialog did not close on OK"; kill "$pid"; exit 1
fi
wait "$pid" || { echo "the program failed"; exit 1; }
grep -q returned "$out" || { echo "the call did not return"; exit 1; }
