#!/usr/bin/env bash
# Runs the Windows host's tests under Wine on a private X server and Wine prefix.
#   wine_test.sh setup STATE_DIR      start Xvfb, create the Wine prefix
#   wine_test.sh cleanup STATE_DIR    stop the wineserver and Xvfb
#   wine_test.sh run STATE_DIR [--logpixels N] [--env NAME=VALUE]... [--expect-exit N]
#                [--expect-log FILE] -- PROGRAM [ARGUMENTS...]   (@EMPTY@ stands for "")
set -uo pipefail

command=$1
state=$2
shift 2
export WINEPREFIX="$state/prefix"
export WINEDEBUG=-all
# No Mono or Gecko installer prompts on a fresh prefix.
export WINEDLLOVERRIDES="mscoree,mshtml="

case "$command" in
setup)
  mkdir -p "$state"
  "$0" cleanup "$state" 2>/dev/null
  rm -rf "$WINEPREFIX"
  display=""
  for n in $(seq 90 199); do
    if [ ! -e "/tmp/.X$n-lock" ] && [ ! -e "/tmp/.X11-unix/X$n" ]; then display=$n; break; fi
  done
  [ -n "$display" ] || { echo "no free X display" >&2; exit 1; }
  # Large enough for 1440 x 900 at 144 dots per inch (2160 x 1350) without clamping.
  setsid Xvfb ":$display" -screen 0 3200x2000x24 -nolisten tcp </dev/null >/dev/null 2>&1 &
  echo $! >"$state/xvfb.pid"
  echo ":$display" >"$state/display"
  for _ in $(seq 100); do [ -e "/tmp/.X11-unix/X$display" ] && break; sleep 0.1; done
  [ -e "/tmp/.X11-unix/X$display" ] || { echo "Xvfb did not start" >&2; exit 1; }
  DISPLAY=":$display" timeout 300 wineboot -i </dev/null >/dev/null 2>&1
  status=$?
  DISPLAY=":$display" timeout 120 wineserver -w
  exit $status
  ;;
cleanup)
  timeout 30 wineserver -k 2>/dev/null
  if [ -f "$state/xvfb.pid" ]; then
    kill "$(cat "$state/xvfb.pid")" 2>/dev/null
    rm -f "$state/xvfb.pid"
  fi
  exit 0
  ;;
run)
  logpixels=96
  expect_exit=0
  expect_log=""
  envs=()
  while [ $# -gt 0 ] && [ "$1" != "--" ]; do
    case "$1" in
    --logpixels) logpixels=$2; shift 2 ;;
    --env) envs+=("$2"); shift 2 ;;
    --expect-exit) expect_exit=$2; shift 2 ;;
    --expect-log) expect_log=$2; shift 2 ;;
    *) echo "unknown option $1" >&2; exit 2 ;;
    esac
  done
  shift
  export DISPLAY
  DISPLAY=$(cat "$state/display") || exit 2
  # Wine reads the screen's dots per inch when a program starts.
  timeout 60 wine reg add 'HKCU\Control Panel\Desktop' /v LogPixels /t REG_DWORD /d "$logpixels" /f \
    </dev/null >/dev/null 2>&1 || { echo "cannot set LogPixels" >&2; exit 2; }
  log=$(mktemp)
  program=$1
  shift
  # CMake drops empty arguments from test commands; they are written as @EMPTY@ there.
  arguments=()
  for argument in "$@"; do
    if [ "$argument" = "@EMPTY@" ]; then arguments+=(""); else arguments+=("$argument"); fi
  done
  cd "$(dirname "$program")" || exit 2
  env NELVO_STANDIN_LOG="$(winepath -w "$log" 2>/dev/null)" "${envs[@]}" \
    timeout 60 wine "$(basename "$program")" "${arguments[@]}" </dev/null
  status=$?
  failed=0
  if [ "$status" -ne "$expect_exit" ]; then
    echo "exit code $status, expected $expect_exit" >&2
    failed=1
  fi
  if [ -n "$expect_log" ]; then
    if ! diff -u "$expect_log" <(tr -d '\r' <"$log") >&2; then
      echo "the engine's log differs from $expect_log" >&2
      failed=1
    fi
  fi
  rm -f "$log"
  exit $failed
  ;;
*)
  echo "unknown command $command" >&2
  exit 2
  ;;
esac
