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

. "$here/start_node_server.sh"
start_node_server "$here/https_test_server.mjs" ports "test server"
