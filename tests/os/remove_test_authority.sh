#!/usr/bin/env bash
# Takes the authority that make_test_authority.sh made in the folder out of
# the Wine prefix's Root store again (nothing to do for "file" trust).
dir=$1
if [[ -f $dir/wine-root ]]; then
  WINEPREFIX=$(cat "$dir/wine-prefix") wine reg delete "HKCU\\Software\\Microsoft\\SystemCertificates\\Root\\Certificates\\$(cat "$dir/wine-root")" /f \
    </dev/null >/dev/null 2>&1
  rm -f "$dir/wine-root" "$dir/wine-prefix"
fi
exit 0
