#!/usr/bin/env bash
# Proves that the minisign tool reads the configured public key as a key: a
# signature that names the configured key id is checked against it and fails
# as a bad signature, never as an unreadable key. (The release secret key is
# not here; a throwaway key makes the signature.)
# Usage: pubkey_accepted_by_minisign.sh PROGRAM_THAT_PRINTS_THE_KEY_FILE
set -euo pipefail
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

"$1" >"$work/configured.pub"
printf 'installer bytes\n' >"$work/data"
minisign -G -W -p "$work/throwaway.pub" -s "$work/throwaway.key" >/dev/null
minisign -S -s "$work/throwaway.key" -m "$work/data" >/dev/null
# The throwaway key verifies its own signature: the setup works.
minisign -V -q -p "$work/throwaway.pub" -m "$work/data"

# The same signature, relabelled with the configured key's id.
signature=$(sed -n 2p "$work/data.minisig")
configured_id() { sed -n 2p "$work/configured.pub" | base64 -d | tail -c +3 | head -c 8; }
relabelled=$({
  printf '%s' "$signature" | base64 -d | head -c 2
  configured_id
  printf '%s' "$signature" | base64 -d | tail -c +11
} | base64 -w0)
sed "2s|.*|$relabelled|" "$work/data.minisig" >"$work/relabelled.minisig"

if output=$(minisign -V -p "$work/configured.pub" -x "$work/relabelled.minisig" -m "$work/data" 2>&1); then
  echo "a signature by another key verified against the configured key" >&2
  exit 1
fi
if [[ $output != "Signature verification failed" ]]; then
  echo "minisign did not get as far as checking the signature: $output" >&2
  exit 1
fi
echo "minisign reads the configured public key."
