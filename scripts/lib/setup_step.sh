# One set-up step of a script: installing or fetching what the builds need.
# Sourced by scripts/test, scripts/run, scripts/windows-install and scripts/fuzz.

# vemtra_setup_step DESCRIPTION COMMAND [ARG...]
# Runs COMMAND under errexit, its standard error shown as it comes. When it
# fails, says in one line which step failed and why (the last line it wrote
# to standard error) and ends the script with its status. Call it as a plain
# command: after || or in an if, bash would ignore errexit inside the step.
vemtra_setup_step() {
  local description=$1
  shift
  local said status errexit=${-//[^e]/}
  said=$(mktemp) || exit 1
  set +e
  # The braces make $! the copy's; on the subshell itself bash leaves it unset.
  { ( set -e; "$@" ); } 2> >(tee "$said" >&2)
  status=$?
  [[ -n $errexit ]] && set -e
  _vemtra_wait_for_tee "$!"
  if ((status)); then
    local why
    why=$(grep -v '^[[:space:]]*$' "$said" | tail -n 1 || true)
    rm -f "$said"
    echo "$0: the set-up step \"$description\" failed (status $status): ${why:-it said nothing more}" >&2
    exit "$status"
  fi
  rm -f "$said"
}

# The copy of standard error ends when the step's last process lets go of it;
# a process the step left running must not hold up the report.
_vemtra_wait_for_tee() {
  local tee=$1 tries=50
  while ((tries--)) && kill -0 "$tee" 2>/dev/null; do
    sleep 0.1
  done
}
