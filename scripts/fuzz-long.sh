#!/usr/bin/env bash
# fuzz-long.sh [RUNS [TARGET...]]: runs each fuzz target (default: all) for
# RUNS executions (default 10^7) from a scratch copy of its seed corpus, and
# prints executions, time and findings per target.
# Findings (crashes, leaks, time-outs) land in build/fuzz/findings/<target>/;
# add each to tests/fuzz/corpus/<target>/ once the fault is mended.
# Not part of ./test: it takes minutes.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
runs=${1:-10000000}
shift || true
targets=("$@")
[ ${#targets[@]} -gt 0 ] || targets=(name_pattern string_descriptor)
bash "$root/scripts/build.sh" fuzz >/dev/null
bin="$root/build/fuzz/bin"
out="$root/build/fuzz/findings"
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT

found_any=0
printf '%-18s %12s %9s %9s  %s\n' target executions seconds exec/s findings
for target in "${targets[@]}"; do
  # A descriptor reply fills at most the 256-byte buffer. A device's name has
  # at most 255 characters and the patterns are short words: 512 bytes hold
  # both, and keep the name target's second (quadratic) matcher quick.
  max_len=512
  [ "$target" != string_descriptor ] || max_len=256
  rm -rf "${out:?}/$target"
  mkdir -p "$out/$target" "$scratch/$target"
  log="$out/$target.log"
  start=$(date +%s.%N)
  # A unit slower than 10 s counts as a finding too.
  "$bin/${target}_fuzz" -runs="$runs" -timeout=10 -max_len="$max_len" -print_final_stats=1 \
    -artifact_prefix="$out/$target/" "$scratch/$target" "$root/tests/fuzz/corpus/$target" \
    >"$log" 2>&1 || true
  end=$(date +%s.%N)
  execs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$log" | tail -1)
  findings=$(find "$out/$target" -type f | wc -l)
  [ "$findings" -eq 0 ] || found_any=1
  awk -v t="$target" -v n="${execs:-0}" -v s="$(awk -v a="$start" -v b="$end" 'BEGIN { print b - a }')" \
    -v f="$findings" 'BEGIN { printf "%-18s %12d %9.1f %9.0f  %d\n", t, n, s, n / s, f }'
  if [ "$findings" -ne 0 ]; then
    find "$out/$target" -type f -printf '  %p\n'
    echo "  log: $log"
  fi
done
exit $found_any
