#!/usr/bin/env bash
# The demo: builds the project (installing missing packages first), sets up a sandbox with a
# few modules of the suite registered for online updates, and starts the update frontend in it.
#
#   scripts/demo.sh                 automatic mode ("-a"): searches and ends by itself
#   DEMO_MODE=interactive scripts/demo.sh
#                                   shows the main window; closed after DEMO_SECONDS (default 10)
#
# Without a display the frontend runs on Qt's offscreen platform. Nothing outside the sandbox
# folder (default ./sandbox-demo, or $QUORVEL_SANDBOX) is touched.
set -euo pipefail
cd "$(dirname "$0")/.."
ROOT=$PWD

bash scripts/setup.sh
BIN=$ROOT/${BUILD_DIR:-build}/bin

SANDBOX=${QUORVEL_SANDBOX:-$ROOT/sandbox-demo}
rm -rf "$SANDBOX"
mkdir -p "$SANDBOX"
SANDBOX=$(cd "$SANDBOX" && pwd)
export QUORVEL_SANDBOX=$SANDBOX

if [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ]; then
  export QT_QPA_PLATFORM=${QT_QPA_PLATFORM:-offscreen}
fi

# The suite's installation folder in the sandbox; the frontend lies there, so its log does too.
INSTALL=$SANDBOX/opt/tarnwick/
mkdir -p "$INSTALL"
cp "$BIN/QuorvelOnlineUpdater" "$INSTALL"

sed "s|@INSTALL_FOLDER@|$INSTALL|" scripts/demo/modules.reg > "$SANDBOX/modules.reg"
# A relative file name: like the registry's tool, tarnwick-reg reads "/..." as a switch.
(cd "$SANDBOX" && "$BIN/tarnwick-reg" import modules.reg >/dev/null)
echo "demo: sandbox $SANDBOX"
echo "demo: registered modules:"
"$BIN/tarnwick-reg" query 'HKLM\Software\Tarnwick\Module\OnlineUpdateModule' /s
echo "demo: installation folder:"
"$BIN/tarnwick-reg" query 'HKLM\Software\Tarnwick\Module\STD_EINSTELLUNGEN' /v Pfad

MODE=${DEMO_MODE:-automatic}
status=0
if [ "$MODE" = interactive ]; then
  SECONDS_TO_RUN=${DEMO_SECONDS:-10}
  echo "demo: starting QuorvelOnlineUpdater (window shown; closed after ${SECONDS_TO_RUN} s)"
  timeout --preserve-status --signal=TERM "$SECONDS_TO_RUN" "${INSTALL}QuorvelOnlineUpdater" || status=$?
  # The program ends in order on SIGTERM: exit code 0, log saved.
else
  echo "demo: starting QuorvelOnlineUpdater -a (automatic mode: no window, ends by itself)"
  timeout 120 "${INSTALL}QuorvelOnlineUpdater" -a || status=$?
fi
echo "demo: QuorvelOnlineUpdater ended with exit code $status"

LOG=${INSTALL}QuorvelOnlineUpdater_Log.txt
if [ -s "$LOG" ]; then
  echo "demo: diagnostic log $LOG:"
  sed 's/\r$//; s/^/  | /' "$LOG"
elif [ -f "$LOG" ]; then
  echo "demo: diagnostic log $LOG is empty (no search ran, so no log run was opened)"
else
  echo "demo: no diagnostic log was written ($LOG)"
fi
exit "$status"
