#!/usr/bin/env bash
# The demo: builds the project (installing missing packages first), sets up a sandbox with a
# few modules of the suite registered for online updates, starts the update frontend in it, and
# then lets the executor apply two updates of the module "Quorvel Auftrag" from a local update
# source (scripts/demo/source), as the frontend hands them over through the job file.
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
cp "$BIN/QuorvelOnlineUpdater" "$BIN/QuorvelUpdate" "$INSTALL"
SOURCE=$SANDBOX/source/
cp -r scripts/demo/source "$SANDBOX/"
mkdir -p "${INSTALL}Auftrag"
printf '[Version]\r\nhauptversion=7\r\nnebenversion=1\r\nunterversion=0\r\n' > "${INSTALL}Auftrag/siteinfo_101.ini"

sed "s|@INSTALL_FOLDER@|$INSTALL|; s|@SOURCE_FOLDER@|$SOURCE|" scripts/demo/modules.reg > "$SANDBOX/modules.reg"
"$BIN/tarnwick-reg" import "$SANDBOX/modules.reg" >/dev/null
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

show_log() { # <file> <what>
  if [ -s "$1" ]; then
    echo "demo: $2 $1:"
    sed 's/\r$//; s/^/  | /' "$1"
  elif [ -f "$1" ]; then
    echo "demo: $2 $1 is empty (no log run was opened)"
  else
    echo "demo: no $2 was written ($1)"
  fi
}
show_log "${INSTALL}QuorvelOnlineUpdater_Log.txt" "diagnostic log of the frontend"

# The executor's part: what the frontend hands over once the user confirms two pending updates
# of "Quorvel Auftrag" (7.1.0 installed; 7.1.1 and 7.1.2 offered by the local update source):
# its copy of the description file and the update texts in the temporary folder, and the job file.
TEMP=$SANDBOX/tmp/
WORK=$SANDBOX/var/lib/Quorvel/OnlineUpdater/1.0/
mkdir -p "$TEMP" "$WORK"
cp "${SOURCE}Modul_101/update_101_7.xml" "$TEMP"
printf 'Auftrag 7.1.1\r\nBehoben: Druck von Lieferscheinen\r\n' > "${TEMP}QK_UpdateTXT_101_7_1_1.tmp"
printf 'Auftrag 7.1.2\r\nNeu: Export nach PDF f\303\274r Angebote\r\n' > "${TEMP}QK_UpdateTXT_101_7_1_2.tmp"
printf '6;%s;101;7;1;1;-;-;Quorvel Auftrag\r\n6;%s;101;7;1;2;-;-;Quorvel Auftrag\r\n' \
  "${TEMP}update_101_7.xml" "${TEMP}update_101_7.xml" > "${WORK}QK_Update_Jobfile.kuj"
echo "demo: job file ${WORK}QK_Update_Jobfile.kuj:"
sed 's/\r$//; s/^/  | /' "${WORK}QK_Update_Jobfile.kuj"

echo "demo: starting QuorvelUpdate -DoUpdateJobs (message boxes answered by their default button)"
exec_status=0
QUORVEL_AUTO_ANSWER=1 timeout 120 "${INSTALL}QuorvelUpdate" -DoUpdateJobs || exec_status=$?
echo "demo: QuorvelUpdate ended with exit code $exec_status"
echo "demo: site information file ${INSTALL}Auftrag/siteinfo_101.ini:"
sed 's/\r$//; s/^/  | /' "${INSTALL}Auftrag/siteinfo_101.ini"
echo "demo: what the update programs recorded in ${INSTALL}Auftrag/installiert.txt:"
sed 's/^/  | /' "${INSTALL}Auftrag/installiert.txt" 2>/dev/null || echo "  (nothing)"
show_log "${WORK}QK_Userlog.txt" "installed-updates log"
show_log "${INSTALL}QuorvelUpdate_Log.txt" "diagnostic log of the executor"
[ "$status" -eq 0 ] && status=$exec_status
exit "$status"
