#!/usr/bin/env bash
# Runs a command on a virtual desktop: one Xvfb screen of 1920 x 1080 with one openbox window
# manager for the whole run, so that every test process that opens a window finds the same window
# manager already there (JUCE reads the window manager's atoms once, when it first connects).
#   bash scripts/desktop-run.sh COMMAND [ARGS...]
set -euo pipefail

if [[ -z "${HALLWICK_DESKTOP_DISPLAY:-}" ]]; then
    export HALLWICK_DESKTOP_DISPLAY=1
    exec xvfb-run -a -s "-screen 0 1920x1080x24" bash "$0" "$@"
fi

ready="$(mktemp -u "${TMPDIR:-/tmp}/hallwick-openbox.XXXXXX")"
openbox --sm-disable --startup "touch $ready" &
wm=$!
for _ in $(seq 250); do
    [[ -e "$ready" ]] && break
    sleep 0.02
done
rm -f "$ready"
export HALLWICK_WINDOW_MANAGER=running

set +e
"$@"
rc=$?
kill "$wm" 2>/dev/null
wait "$wm" 2>/dev/null
exit "$rc"
