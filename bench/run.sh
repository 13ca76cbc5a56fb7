#!/usr/bin/env bash
# Runs every built benchmark program of the bench build folder given as $1.
set -eu
dir=${1:?bench build folder}
found=0
for b in "$dir"/bench/bench_*; do
  [ -x "$b" ] || continue
  found=1
  echo "== $(basename "$b")"
  "$b"
done
[ $found -eq 1 ] || echo "no benchmarks yet"
