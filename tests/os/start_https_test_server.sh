#!/usr/bin/env bash
# Makes a certificate authority that only the tests trust, a server
# certificate from it and a self-signed one, all for localhost and 127.0.0.1,
# then starts https_test_server.mjs in the background and waits for its ports.
#
# start_https_test_server.sh DIR file   the tests hand DIR/ca.crt to the client
# start_https_test_server.sh DIR wine   the authority joins the Root store of
#                                       the Wine prefix until the stop script
set -euo pipefail
dir=$1
trust=$2
here=$(cd "$(dirname "$0")" && pwd)
bash "$here/stop_https_test_server.sh" "$dir"
rm -rf "$dir"
mkdir -p "$dir"
cd "$dir"

bash "$here/make_test_authority.sh" "$trust"

setsid node "$here/https_test_server.mjs" "$dir" </dev/null >server.log 2>&1 &
echo $! >pid
for _ in $(seq 100); do
  [[ -f ports ]] && exit 0
  kill -0 "$(cat pid)" 2>/dev/null || break
  sleep 0.1
done
echo "the test server did not start:" >&2
cat server.log >&2
exit 1
