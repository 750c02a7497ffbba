#!/usr/bin/env bash
# Stops the server that start_https_test_server.sh started in the folder and
# takes its authority out of the Wine prefix's Root store again.
dir=$1
[[ -f $dir/pid ]] && kill "$(cat "$dir/pid")" 2>/dev/null
rm -f "$dir/pid"
bash "$(dirname "$0")/remove_test_authority.sh" "$dir"
exit 0
