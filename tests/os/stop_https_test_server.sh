#!/usr/bin/env bash
# Stops the server that start_https_test_server.sh started in the folder and
# takes its authority out of the Wine prefix's Root store again.
dir=$1
[[ -f $dir/pid ]] && kill "$(cat "$dir/pid")" 2>/dev/null
rm -f "$dir/pid"
if [[ -f $dir/wine-root ]]; then
  WINEPREFIX=$(cat "$dir/wine-prefix") wine reg delete "HKCU\\Software\\Microsoft\\SystemCertificates\\Root\\Certificates\\$(cat "$dir/wine-root")" /f \
    </dev/null >/dev/null 2>&1
  rm -f "$dir/wine-root" "$dir/wine-prefix"
fi
exit 0
