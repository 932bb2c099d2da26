#!/usr/bin/env bash
# Runs a command on a virtual desktop: one Xvfb screen of 1920 x 1080 with one openbox window
# manager for the whole run, so that every test process that opens a window finds the same window
# manager already there (JUCE reads the window manager's atoms once, when it first connects).
#   bash scripts/desktop-run.sh COMMAND [ARGS...]
set -euo pipefail

for tool in xvfb-run openbox; do
    if ! command -v "$tool" >/dev/null; then
        echo "desktop-run: '$tool' is missing (bash scripts/install-deps.sh installs it)" >&2
        exit 1
    fi
done

if [[ -z "${HALLWICK_DESKTOP_DISPLAY:-}" ]]; then
    export HALLWICK_DESKTOP_DISPLAY=1
    exec xvfb-run -a -s "-screen 0 1920x1080x24" bash "$0" "$@"
fi

ready="$(mktemp -u "${TMPDIR:-/tmp}/hallwick-openbox.XXXXXX")"
openbox --sm-disable --startup "touch $ready" &
wm=$!
deadline=$((SECONDS + 30)) # generous: a loaded machine can take seconds to start it
while [[ ! -e "$ready" ]] && ((SECONDS < deadline)); do
    sleep 0.02
done
if [[ ! -e "$ready" ]]; then
    # Without a window manager JUCE's windows die with an X error, and every window test would
    # fail for a reason that has nothing to do with it: stop here and say why.
    if kill -0 "$wm" 2>/dev/null; then
        echo "desktop-run: openbox did not manage display $DISPLAY within 30 s" >&2
    else
        echo "desktop-run: openbox exited at once on display $DISPLAY (no X server, or openbox broken)" >&2
    fi
    kill "$wm" 2>/dev/null
    exit 1
fi
rm -f "$ready"
export HALLWICK_WINDOW_MANAGER=running

set +e
"$@"
rc=$?
kill "$wm" 2>/dev/null
wait "$wm" 2>/dev/null
exit "$rc"
