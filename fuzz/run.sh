#!/usr/bin/env bash
# Runs each fuzz target for a set time: fuzz/run.sh [SECONDS [TARGET...]].
# Seeds come from fuzz/corpus/<target>/ (read only); what a run finds goes
# to build/fuzz/corpus/<target>/ and is read again by the next run; a crash
# leaves its input in build/fuzz/artifacts/. Exits non-zero when any target
# found something. MARIGOLD_FUZZ_BUILD names another build folder.
set -uo pipefail
here=$(cd "$(dirname "$0")" && pwd)
top=$(cd "$here/.." && pwd)
build=${MARIGOLD_FUZZ_BUILD:-$top/build/fuzz}
seconds=${1:-60}
shift || true
targets=("$@")
if ((${#targets[@]} == 0)); then
  targets=(json_value engineio_packet socketio_session aes_cipher inbound control settings device_id layout ad_creative)
fi

# Longest input per target: a message session or a layout file. The control
# channel's input expands to lines up to past its 1 MiB cap (control_fuzz.cpp),
# so its inputs stay small.
max_len() {
  case $1 in
    json_value | layout | settings) echo 65536 ;;
    ad_creative) echo 131072 ;;
    inbound) echo 16384 ;;
    *) echo 4096 ;;
  esac
}

mkdir -p "$build/artifacts"
failed=()
summary=()
for t in "${targets[@]}"; do
  bin="$build/fuzz/${t}_fuzz"
  if [[ ! -x $bin ]]; then
    echo "fuzz: no $bin (build it with: make fuzz-build)" >&2
    failed+=("$t")
    continue
  fi
  work="$build/corpus/$t"
  mkdir -p "$work"
  log="$build/artifacts/$t.log"
  dict=()
  [[ -f $here/dict/$t.dict ]] && dict=(-dict="$here/dict/$t.dict")
  # libFuzzer looks for a leak after every input whose mallocs and frees do not pair up, scanning the
  # whole heap with every thread stopped. The inbound target keeps one game across inputs, and the
  # socket session's and control channel's threads allocate while an input runs, so nearly every input
  # would pay it (it was more than half of the socket session's time). Leaks still show when the run ends.
  extra=()
  [[ $t == inbound || $t == socketio_session || $t == control ]] && extra=(-detect_leaks=0)
  # For these three (the others run tens of thousands of inputs a second and were not measured):
  # libFuzzer's entropic scheduler keeps up to 100 "rare" features, and by default a feature counts as
  # rare until 255 inputs reached it: every input then looked each of its features up in that list,
  # which took half of the inbound target's time. At 16 the list is short-lived and the scheduler still
  # favours inputs that reach what few others do; the coverage reached in the same time was as high.
  [[ $t == inbound || $t == socketio_session || $t == control ]] && extra+=(-entropic_feature_frequency_threshold=16)
  echo "== $t: ${seconds}s"
  # Two frames of an allocation's stack, not thirty: unwinding on every malloc was a tenth of a run.
  # A find replayed without this (docs/fuzzing.md) shows the whole stack.
  ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=1:allocator_may_return_null=1:malloc_context_size=2} \
  UBSAN_OPTIONS=${UBSAN_OPTIONS:-halt_on_error=1:print_stacktrace=1} \
  SDL_VIDEODRIVER=dummy SDL_AUDIODRIVER=dummy \
    "$bin" -max_total_time="$seconds" -timeout=25 -rss_limit_mb=2560 -max_len="$(max_len "$t")" \
      "${dict[@]}" "${extra[@]}" -artifact_prefix="$build/artifacts/$t-" -print_final_stats=1 \
      "$work" "$here/corpus/$t" >"$log" 2>&1
  rc=$?
  runs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$log" | tail -1)
  if ((rc != 0)); then
    failed+=("$t")
    grep -E "^(==[0-9]+==ERROR|SUMMARY|fuzz check failed)|Test unit written" "$log" | head -5
    summary+=("$(printf '%-16s %12s runs  FAILED (log: %s)' "$t" "${runs:-?}" "$log")")
  else
    summary+=("$(printf '%-16s %12s runs  ok' "$t" "${runs:-?}")")
  fi
done
echo "== fuzz summary (${seconds}s each)"
printf '%s\n' "${summary[@]}"
if ((${#failed[@]} > 0)); then
  echo "fuzz: findings or errors in: ${failed[*]}" >&2
  exit 1
fi
