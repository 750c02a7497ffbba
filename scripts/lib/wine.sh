# The Wine prefix that runs the Windows build's tests: made once, set to
# Windows 10 (the Node.js builds we ship refuse Windows 7), then reused.

export WINEDEBUG=-all
export WINEPREFIX="${VEMTRA_WINEPREFIX:-${XDG_CACHE_HOME:-$HOME/.cache}/vemtra/wine-prefix}"
export WINEDLLOVERRIDES="mscoree,mshtml="

vemtra_prepare_wine_prefix() {
  if [[ -f $WINEPREFIX/.vemtra-ready ]]; then
    return 0
  fi
  echo "Preparing the Wine prefix in $WINEPREFIX"
  mkdir -p "$WINEPREFIX"
  wineboot --init </dev/null >/dev/null 2>&1
  winecfg -v win10 </dev/null >/dev/null 2>&1
  wineserver -w
  touch "$WINEPREFIX/.vemtra-ready"
}

# Started detached so that ctest's pipes are not inherited by wineserver,
# which would make every test wait for it.
vemtra_start_wineserver() {
  wineserver -p </dev/null >/dev/null 2>&1
  wine cmd /c exit </dev/null >/dev/null 2>&1 || true
}

# Waits for the session's end, so that the next start begins a new one.
vemtra_stop_wineserver() {
  wineserver -k >/dev/null 2>&1 || true
  wineserver -w >/dev/null 2>&1 || true
}
