#!/usr/bin/env bash
# Makes two throw-away minisign key pairs and signatures made by the
# reference minisign tool, in the folder given as the only argument.
set -euo pipefail
dir=$1
rm -rf "$dir"
mkdir -p "$dir"
cd "$dir"

minisign -G -W -p key.pub -s key.sec </dev/null >/dev/null
minisign -G -W -p other.pub -s other.sec </dev/null >/dev/null

head -c 300000 /dev/urandom >installer.bin
: >empty.bin

sign() { minisign -S "$@" </dev/null >/dev/null; }
sign -s key.sec -m installer.bin -x prehashed.minisig -t "timestamp:1 file:installer.bin hashed"
sign -l -s key.sec -m installer.bin -x legacy.minisig -t "legacy signature"
sign -s key.sec -m empty.bin -x empty.minisig
sign -s other.sec -m installer.bin -x foreign.minisig
