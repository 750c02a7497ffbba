#!/usr/bin/env bash
# Installing packages the way scripts/test does, against stand-ins for
# dpkg-query, apt-get and sudo that answer as apt 2.6 does while another
# program holds one of its locks. The machine's packages are not touched.
# package_install_test.sh SOURCE_DIR
set -euo pipefail
source_dir=$1
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir "$work/bin"

# Every package is missing, so that installing always reaches apt-get.
cat >"$work/bin/dpkg-query" <<'STANDIN'
#!/usr/bin/env bash
printf 'unknown ok not-installed'
STANDIN
# Refuses the first $LOCKED_TRIES calls of $LOCKED_COMMAND with $LOCK_ERRORS,
# as apt does (PID in them becomes a new number each try); fails every call
# of $FAILING_COMMAND with apt's error.
cat >"$work/bin/apt-get" <<'STANDIN'
#!/usr/bin/env bash
command=
for argument; do [[ $argument == -* ]] || { command=$argument; break; }; done
echo "$command" >>"$CALLS"
if [[ $command == "${FAILING_COMMAND:-}" ]]; then
  echo "E: Unable to locate package vemtra-stand-in" >&2
  exit 100
fi
tries=$(grep -cx "$command" "$CALLS")
if [[ $command == "${LOCKED_COMMAND:-}" ]] && ((tries <= LOCKED_TRIES)); then
  printf '%s\n' "${LOCK_ERRORS//PID/$((4240 + tries))}" >&2
  exit 100
fi
echo "apt-get $* done"
STANDIN
cat >"$work/bin/sudo" <<'STANDIN'
#!/usr/bin/env bash
exec "$@"
STANDIN
chmod +x "$work/bin/"*

frontend_held='E: Could not get lock /var/lib/dpkg/lock-frontend. It is held by process 4242 (apt-get)
E: Unable to acquire the dpkg frontend lock (/var/lib/dpkg/lock-frontend), is another process using it?'
lists_held='E: Could not get lock /var/lib/apt/lists/lock. It is held by process 77
E: Unable to lock directory /var/lib/apt/lists/'
nameless_held='E: Could not get lock /var/lib/dpkg/lock - open (11: Resource temporarily unavailable)
E: Unable to lock the administration directory (/var/lib/dpkg/), is another process using it?'

failures=0
# row NAME EXPECTED_STATUS EXPECTED_LAST_LINE_PATTERN EXPECTED_WAIT_LINES [VAR=VALUE...]
row() {
  local name=$1 expected_status=$2 expected_last=$3 expected_waits=$4
  shift 4
  local calls=$work/$name.calls output=$work/$name.output status=0
  : >"$calls"
  env PATH="$work/bin:$PATH" CALLS="$calls" VEMTRA_PACKAGE_LOCK_WAIT=30 "$@" bash -c '
    set -euo pipefail
    . "$1/scripts/lib/packages.sh"
    . "$1/scripts/lib/setup_step.sh"
    vemtra_setup_step "installing the Debian packages" vemtra_install_packages vemtra-stand-in
    echo "installed"
  ' setup "$source_dir" >"$output" 2>&1 || status=$?
  local last waits
  last=$(tail -n 1 "$output")
  waits=$(grep -c '^Waiting for the package manager: ' "$output" || true)
  if ((status != expected_status)) || ! grep -qE "$expected_last" <<<"$last" || ((waits != expected_waits)); then
    echo "FAILED $name: status $status (wanted $expected_status), $waits waiting lines (wanted $expected_waits)," \
      "last line \"$last\" (wanted /$expected_last/); it said:" >&2
    sed 's/^/  /' "$output" >&2
    failures=$((failures + 1))
  fi
}

row install_waits_for_the_frontend_lock 0 '^installed$' 1 \
  LOCKED_COMMAND=install LOCKED_TRIES=2 LOCK_ERRORS="$frontend_held"
row a_new_holder_is_said_again 0 '^installed$' 2 \
  LOCKED_COMMAND=install LOCKED_TRIES=2 LOCK_ERRORS="${frontend_held/4242/PID}"
row update_waits_for_the_lists_lock 0 '^installed$' 1 \
  LOCKED_COMMAND=update LOCKED_TRIES=1 LOCK_ERRORS="$lists_held"
row a_holder_apt_cannot_name_is_another_program 0 '^installed$' 1 \
  LOCKED_COMMAND=install LOCKED_TRIES=1 LOCK_ERRORS="$nameless_held"
row a_lock_held_past_the_bound_stops_with_its_holder 1 \
  'the set-up step "installing the Debian packages" failed \(status 1\): Packages could not be installed: the package manager.s lock /var/lib/dpkg/lock-frontend is still held by process 4242 \(apt-get\) after 3 s\.$' 1 \
  LOCKED_COMMAND=install LOCKED_TRIES=1000 LOCK_ERRORS="$frontend_held" VEMTRA_PACKAGE_LOCK_WAIT=3
row another_failure_stops_at_once_with_apts_words 100 \
  'the set-up step "installing the Debian packages" failed \(status 100\): E: Unable to locate package vemtra-stand-in$' 0 \
  FAILING_COMMAND=install

# expect WHAT COMMAND...: counts a failure, named WHAT, unless COMMAND succeeds.
expect() {
  local what=$1
  shift
  "$@" || { echo "FAILED: $what" >&2; failures=$((failures + 1)); }
}
said() { grep -q -- "$2" "$work/$1.output"; }
tried() { [[ $(tr '\n' ' ' <"$work/$1.calls") == "$2" ]]; }

expect "the waiting line does not name the lock and its holder" said install_waits_for_the_frontend_lock \
  '^Waiting for the package manager: /var/lib/dpkg/lock-frontend is held by process 4242 (apt-get) (waited [0-9]* s of at most 30 s)$'
expect "a holder without a name is not named by its process" said update_waits_for_the_lists_lock \
  '/var/lib/apt/lists/lock is held by process 77 ('
expect "a holder apt cannot name is not called another program" said a_holder_apt_cannot_name_is_another_program \
  '/var/lib/dpkg/lock is held by another program ('
# Installing tried again after each refusal and then went on; another failure was not tried again.
expect "install was not tried again after the lock was let go" tried install_waits_for_the_frontend_lock \
  "update install install install "
expect "another failure was tried again" tried another_failure_stops_at_once_with_apts_words "update install "

((failures == 0)) || exit 1
echo "all rows passed"
