# The Wine prefixes that run the Windows build's tests. A template is made
# once per user, set to Windows 10 (the Node.js builds we ship refuse
# Windows 7), and never run itself; each checkout runs its tests in a copy
# of its own. The prefix decides the wineserver, so each checkout has its
# own session and desktop, and ending them reaches no other checkout's tests.

export WINEDEBUG=-all
export WINEPREFIX="${VEMTRA_WINEPREFIX:-$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)/build/wine-prefix}"
export WINEDLLOVERRIDES="mscoree,mshtml="
VEMTRA_WINE_TEMPLATE=${XDG_CACHE_HOME:-$HOME/.cache}/vemtra/wine-template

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

# Makes $WINEPREFIX unless it is there: a copy of the template takes about a
# second, a new prefix about twelve.
vemtra_prepare_wine_prefix() {
  [[ -f $WINEPREFIX/.vemtra-ready ]] && return 0
  _vemtra_prepare_wine_template || return 1
  echo "Copying the Wine prefix template into $WINEPREFIX"
  mkdir -p "$(dirname "$WINEPREFIX")" || return 1
  (
    copy=$(mktemp -d "$WINEPREFIX.new.XXXXXX") || exit 1
    trap 'rm -rf "$copy"' EXIT
    # Debian's Wine keeps in the prefix the name of the folder under /tmp
    # that holds its wineserver's socket; without it the copy makes its own.
    cp -a --reflink=auto "$VEMTRA_WINE_TEMPLATE/." "$copy/" && rm -f "$copy/wineserver" &&
      mv -T "$copy" "$WINEPREFIX"
  )
}

# The template, made once per user in a folder of its own and then renamed
# into place; callers that run at the same time take turns.
_vemtra_prepare_wine_template() {
  local template=$VEMTRA_WINE_TEMPLATE
  mkdir -p "$(dirname "$template")" || return 1
  (
    flock 9
    [[ -f $template/.vemtra-ready ]] && exit 0
    echo "Preparing the Wine prefix template in $template"
    WINEPREFIX=$(mktemp -d "$template.new.XXXXXX") || exit 1
    # Runs under the caller's errexit too: it must not turn a made template
    # into a failure, nor hide the status of a step that failed.
    trap '_vemtra_discard_prefix "$WINEPREFIX"' EXIT
    _vemtra_template_step vemtra_without_aslr wineboot --init &&
      _vemtra_template_step vemtra_without_aslr winecfg -v win10 &&
      _vemtra_template_step wineserver -w &&
      touch "$WINEPREFIX/.vemtra-ready" && mv -T "$WINEPREFIX" "$template"
  ) 9>"$template.lock"
}

# Runs one command of the template's making with its output kept in a file
# (a pipe would wait for the wineserver it starts); when the command fails,
# says which one and the last thing it wrote.
_vemtra_template_step() {
  local output status=0
  output=$(mktemp) || return 1
  "$@" </dev/null >"$output" 2>&1 || status=$?
  if ((status)); then
    local command=$* last
    last=$(grep -v '^[[:space:]]*$' "$output" | tail -n 1 || true)
    echo "Making the Wine prefix template failed: ${command#vemtra_without_aslr } ended with status $status${last:+ (it said: $last)}" >&2
  fi
  rm -f "$output"
  return "$status"
}

# Ends the session of an unfinished prefix and removes it; a prefix already
# renamed into place is not there any more and needs nothing.
_vemtra_discard_prefix() {
  local status=$? prefix=$1
  if [[ -d $prefix ]]; then
    WINEPREFIX=$prefix wineserver -k >/dev/null 2>&1 || true
    rm -rf "$prefix"
  fi
  return $status
}

# Started detached so that ctest's pipes are not inherited by wineserver,
# which would make every test wait for it.
vemtra_start_wineserver() {
  vemtra_without_aslr wineserver -p </dev/null >/dev/null 2>&1
  vemtra_without_aslr wine cmd /c exit </dev/null >/dev/null 2>&1 || true
}

# Ends the session of $WINEPREFIX and every Wine process in it, and waits
# for its end, so that the next start begins a new one.
vemtra_stop_wineserver() {
  [[ -d $WINEPREFIX ]] || return 0
  wineserver -k >/dev/null 2>&1 || true
  wineserver -w >/dev/null 2>&1 || true
}
