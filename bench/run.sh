#!/usr/bin/env bash
# Runs every built benchmark program of the bench build folder given as $1,
# each one whatever the ones before it gave, then prints one table of every
# bound they noted (bench_run.h's note_bound): what is measured, its figure,
# the limit and whether it was met. A benchmark that fails without a missed
# bound (a run or a check of its results failed, or it stopped early) gets a
# line of its own. Exits 1 when a bound was missed or a benchmark failed.
set -u
dir=${1:?bench build folder}
notes=$(mktemp -d "${TMPDIR:-/tmp}/nesk_bench_bounds.XXXXXX")
trap 'rm -rf "$notes"' EXIT

found=0
rows=()
for b in "$dir"/bench/bench_*; do
  [ -x "$b" ] || continue
  found=1
  name=$(basename "$b")
  echo "== $name"
  status=0
  NESK_BENCH_BOUNDS="$notes/$name" "$b" || status=$?
  missed=0
  if [ -f "$notes/$name" ]; then
    while IFS=$'\t' read -r what figure limit verdict; do
      rows+=("$name"$'\t'"$what"$'\t'"$figure"$'\t'"$limit"$'\t'"$verdict")
      [ "$verdict" = met ] || missed=1
    done <"$notes/$name"
  fi
  if [ "$status" -ne 0 ] && [ $missed -eq 0 ]; then
    rows+=("$name"$'\t'"the benchmark ran to its end"$'\t'"exit status $status"$'\t'"exit status 0"$'\t'"missed")
  fi
done
if [ $found -eq 0 ]; then
  echo "no benchmarks yet"
  exit 0
fi

echo "== bounds"
line='%-18s  %-62s  %-20s  %-18s  %s\n'
# shellcheck disable=SC2059
printf "$line" benchmark bound figure limit verdict
total=0
failed=0
for row in "${rows[@]}"; do
  IFS=$'\t' read -r name what figure limit verdict <<<"$row"
  # shellcheck disable=SC2059
  printf "$line" "$name" "$what" "$figure" "$limit" "$verdict"
  total=$((total + 1))
  [ "$verdict" = met ] || failed=$((failed + 1))
done
echo "$failed of $total missed"
[ $failed -eq 0 ]
