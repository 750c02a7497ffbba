#!/usr/bin/env bash
# Sourced by the scripts that start a test server in their folder:
#   start_node_server SCRIPT READY_FILE NAME
# runs `node SCRIPT FOLDER` in the background with its pid in ./pid and its
# output in ./server.log, and ends the calling script once the server has
# written READY_FILE, or with the log when it ends or takes over 10 s first.
start_node_server() {
  local script=$1 ready=$2 name=$3
  setsid node "$script" "$PWD" </dev/null >server.log 2>&1 &
  echo $! >pid
  for _ in $(seq 100); do
    [[ -f $ready ]] && exit 0
    kill -0 "$(cat pid)" 2>/dev/null || break
    sleep 0.1
  done
  echo "the $name did not start:" >&2
  cat server.log >&2
  exit 1
}
