# The Wine prefix that runs the Windows build's tests: made once, set to
# Windows 10 (the Node.js builds we ship refuse Windows 7), then reused.

export WINEDEBUG=-all
export WINEPREFIX="${VEMTRA_WINEPREFIX:-${XDG_CACHE_HOME:-$HOME/.cache}/vemtra/wine-prefix}"
export WINEDLLOVERRIDES="mscoree,mshtml="

# Debian's Wine comes without the preloader that reserves the addresses
# Windows keeps fixed (the shared user data at 0x7ffe0000) before anything
# else is mapped. Its loader sits at 0x7d000000, and the system starts the
# heap anywhere in the gigabyte after it: in about one process start of a few
# thousand the heap holds that page, and the start fails ("failed to map the
# shared user data"), which CreateProcess reports as error 1359 and ctest as
# a test that printed nothing. With address randomisation off the heap starts
# right after the loader; children inherit the setting.
vemtra_without_aslr() {
  setarch "$(uname -m)" --addr-no-randomize "$@"
}

vemtra_prepare_wine_prefix() {
  if [[ -f $WINEPREFIX/.vemtra-ready ]]; then
    return 0
  fi
  echo "Preparing the Wine prefix in $WINEPREFIX"
  mkdir -p "$WINEPREFIX"
  vemtra_without_aslr wineboot --init </dev/null >/dev/null 2>&1
  vemtra_without_aslr winecfg -v win10 </dev/null >/dev/null 2>&1
  wineserver -w
  touch "$WINEPREFIX/.vemtra-ready"
}

# Started detached so that ctest's pipes are not inherited by wineserver,
# which would make every test wait for it.
vemtra_start_wineserver() {
  vemtra_without_aslr wineserver -p </dev/null >/dev/null 2>&1
  vemtra_without_aslr wine cmd /c exit </dev/null >/dev/null 2>&1 || true
}

# Waits for the session's end, so that the next start begins a new one.
vemtra_stop_wineserver() {
  wineserver -k >/dev/null 2>&1 || true
  wineserver -w >/dev/null 2>&1 || true
}
