#!/usr/bin/env bash
# Runs one window test program on the current display under openbox, so that
# window-manager actions (close, minimise, activate) reach its windows.
set -u
openbox --sm-disable >/dev/null 2>&1 &
wm=$!
for _ in $(seq 1 300); do
  wmctrl -m >/dev/null 2>&1 && break
  sleep 0.1
done
"$@"
rc=$?
kill "$wm" 2>/dev/null
wait "$wm" 2>/dev/null
exit $rc
