#!/usr/bin/env bash
# One end-to-end suite: the real program against the fake backend on the X server that xvfb-run
# gives this script, driven by keys and clicks as a user drives it. Each suite is a shell function
# `<suite>_steps` in steps_<suite>.sh; it starts from a fresh data folder and a fresh fake backend,
# and signs in itself (sign_in in e2e_lib.sh) where it needs a session; it fails when the
# program's output holds a secret the suite handed it. Suites run side by side,
# each in a network namespace of its own. Screenshots of each step go to ARTEFACTS/SUITE.
#   run_e2e.sh LAYOUT_FOLDER PORT ARTEFACTS SUITE
set -euo pipefail

root=${1:?layout folder}
port=${2:?port}
suite=${4:?suite}
[[ "$suite" =~ ^[a-z_]+$ && -f "$(dirname "$0")/steps_$suite.sh" ]] || { echo "no suite '$suite'" >&2; exit 2; }
artefacts=${3:?artefacts folder}/$suite

source "$(dirname "$0")/e2e_lib.sh"
source "$(dirname "$0")/steps_$suite.sh"
start_server
"${suite}_steps"
no_secret_in_program_output
echo "PASS"
