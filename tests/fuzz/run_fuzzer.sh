#!/usr/bin/env bash
# run_fuzzer.sh FUZZER SEED_DIR WORK_DIR SECONDS
# Runs one fuzz target for a while over a copy of its seed corpus; a crash, leak or sanitizer
# report fails the run and leaves the input that caused it in WORK_DIR/artifacts, where it stays
# through later runs until it is looked at and removed by hand.
set -euo pipefail
fuzzer=$1 seeds=$2 work=$3 seconds=$4
rm -rf "$work/corpus"
mkdir -p "$work/corpus" "$work/artifacts"
cp "$seeds"/* "$work/corpus/"
exec "$fuzzer" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 -max_len=262144 \
  -print_final_stats=1 -artifact_prefix="$work/artifacts/" "$work/corpus"
