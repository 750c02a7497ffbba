#!/usr/bin/env bash
# Windows build: runs retitle_probe under Wine with the fake WebView2 loader
# beside it, and waits for its main window to carry the update's title;
# with keep-fails, also for the line of the keep that failed.
#   win32_retitle_test.sh PROBE FAKE_LOADER [keep-fails]
set -uo pipefail
probe=$1
loader=$2
mode=${3:-}
work=$(mktemp -d)
cp "$probe" "$work/retitle_probe.exe" && cp "$loader" "$work/WebView2Loader.dll" || exit 1
: >"$work/commands"
: >"$work/log"
export VEMTRA_FAKE_WEBVIEW2_LOG="Z:$work/log" VEMTRA_FAKE_WEBVIEW2_COMMANDS="Z:$work/commands"
export TMP="Z:$work" TEMP="Z:$work"
# The probe's window needs a desktop on this display.
bash "$(dirname "$0")/../../fixtures/wine_session/wait_for_closed_desktop.sh"
# Wine children hold their ancestors' streams: files, never pipes.
wine "$work/retitle_probe.exe" $mode </dev/null >"$work/probe.out" 2>&1 &
pid=$!
# A failed keep must have said so, once.
kept_as_asked() {
  [[ $mode != keep-fails ]] ||
    [[ $(tr -d '\r' <"$work/probe.out" | grep -c '^\[updater\] could not keep update for next launch: .') == 1 ]]
}
title="Vemtra — update 0.1.7 will install when you close or reopen"
result=1
for _ in $(seq 600); do
  if tr -d '\r' <"$work/probe.out" | grep -qx staged && kept_as_asked; then
    echo "state 1" >>"$work/commands"
    if tr -d '\r' <"$work/log" | grep -q "^state 1 .* title=${title}\$"; then
      result=0
      break
    fi
  fi
  sleep 0.1
done
if [[ $result != 0 ]]; then
  echo "the main window never carried the title: $title" >&2
  cat "$work/probe.out" "$work/log" >&2
fi
kill "$pid" 2>/dev/null
wait "$pid" 2>/dev/null
rm -rf "$work"
exit "$result"
