#!/usr/bin/env bash
# The end-to-end benchmark of the running program (a script, not a test):
#   - time from launch until the overlay window is mapped, the median of several launches
#     (goal: at most 500 ms);
#   - CPU used by all of the program's processes (the program and every process below it:
#     the WebKit web and network processes included) during one minute with both windows
#     shown as the program starts them and the capture running while nobody speaks, from 10 s
#     after the capture opened (BENCH_SETTLE_S) (goal: under 1 % of one core, 0.3 % at best);
#   - proportional set size (Pss of /proc/PID/smaps_rollup, so pages shared between the
#     processes count once) of all of them after that minute (goal: at most 300 MiB);
#   - per caption, the program's own latency: PONTA A PONTA - ASR - MT - the audio span from
#     the segment's first chunk to the chunk that ended it (that span is spent waiting for the
#     speaker, not working). The span comes from replaying the sink monitor, recorded while
#     each WAV played, offline through the same normaliser and segmenter with the same
#     settings (e2e-segment-spans); the span of the WAV file itself is printed alongside.
#
#     bench/e2e/run_e2e_bench.sh [BUILD_DIR] [CAPTIONS]    (default build/dev, 24)
#
# CAPTIONS 0 measures launch, idle CPU and memory only. BENCH_MODEL=mini uses the miniature
# random-weight model instead of the tiny one (the model is installed as ggml-tiny.bin either
# way); BENCH_LAUNCHES sets how many launches the launch median takes (default 5), BENCH_IDLE_S
# how long the idle minute lasts when looking at a change (default 60).
#
# Run it through scripts/buildroot from the repository root. Goal: median latency < 40 ms.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/../.." && pwd)
build=$(cd "${1:-build/dev}" && pwd)
wanted=${2:-24}

if [[ -z "${TAVRO_E2E_BENCH_INSIDE:-}" ]]; then
  export TAVRO_E2E_BENCH_INSIDE=1
  tools="$root/tests/tools"
  exec "$tools/with-xvfb" "$tools/with-keyring" "$tools/with-pulse" "$0" "$build" "$wanted"
fi

export TAVRO_BIN="$build/app/tavro" STUB_BIN="$build/tests/tools/ollama_stub/ollama-stub" \
       MODEL="$build/fixtures/ggml-${BENCH_MODEL:-tiny}.bin"
spans_bin="$build/bench/e2e/e2e-segment-spans"
[[ -x "$spans_bin" ]] || { echo "build e2e-segment-spans first ($spans_bin)" >&2; exit 1; }
source "$root/tests/e2e/e2e_lib.sh"
trap e2e_cleanup EXIT
# The program as users run it: no test hooks (it is ended by a signal at the end).
E2E_TEST_HOOKS=0 e2e_init
e2e_start_stub

now_ms() { echo $(($(date +%s%N) / 1000000)); }
descendants() {
  local p
  for p in $(pgrep -P "$1" 2>/dev/null); do
    echo "$p"
    descendants "$p"
  done
}
# The program and every process below it.
tree() { echo "$1"; descendants "$1"; }

# e2e_launch NAME; LAUNCH_MS = the milliseconds until the overlay is mapped (polled every 20 ms).
# (Not a command substitution: only this shell can wait for its own children.)
launch_mapped() {
  local t0 mapped=""
  t0=$(now_ms)
  e2e_launch "$1"
  until [[ -n "$mapped" ]]; do
    mapped=$(e2e_overlay_window)
    [[ -n "$mapped" ]] && break
    (($(now_ms) - t0 < 60000)) || e2e_fail "the overlay never mapped"
    sleep 0.02
  done
  LAUNCH_MS=$(($(now_ms) - t0))
}

# Launches that are ended again at once; the last, measured launch below counts too.
launches=()
for ((k = 1; k < ${BENCH_LAUNCHES:-5}; k++)); do
  launch_mapped "launch$k"
  pid=$E2E_PID
  launches+=("$LAUNCH_MS")
  kill -TERM "$pid" 2>/dev/null || true
  e2e_exit_code "$pid" 30
  [[ "$E2E_CODE" != running ]] || e2e_fail "launch $k did not end after SIGTERM"
done
launch_mapped bench
PID=$E2E_PID
launches+=("$LAUNCH_MS")
map_ms=$(printf '%s\n' "${launches[@]}" | sort -n |
  awk '{a[NR]=$1} END {print NR % 2 ? a[(NR+1)/2] : int((a[NR/2] + a[NR/2+1]) / 2)}')

e2e_wait 60 e2e_log_has bench "[overlay] auto-start: pipeline iniciada" || e2e_fail "no auto-start: $(cat "$E2E_TMP/bench.err")"
e2e_wait 60 e2e_capture_open || e2e_fail "the capture never opened"

# One minute of idle capture, once the start-up has settled (the model loaded, the overlay's
# first beats over): the CPU time all processes used in it, then their memory.
sleep "${BENCH_SETTLE_S:-10}"
hz=$(getconf CLK_TCK)
ticks_of() { awk '{print $14 + $15}' "/proc/$1/stat" 2>/dev/null || echo 0; }
declare -A ticks0
for p in $(tree "$PID"); do ticks0[$p]=$(ticks_of "$p"); done
# The program's own threads, by the names they give themselves, so the breakdown says who spends:
# the nanoseconds each ran (schedstat, exact where the clock-tick counts only sample) and its
# context switches.
thread_ticks() {
  local t
  for t in /proc/"$PID"/task/*; do
    printf '%s\t%s\t%s\t%s\n' "${t##*/}" "$(cat "$t/comm" 2>/dev/null)" \
      "$(awk '{print $1}' "$t/schedstat" 2>/dev/null)" \
      "$(awk '/ctxt_switches/ {n += $2} END {print n + 0}' "$t/status" 2>/dev/null)"
  done
}
threads0=$(thread_ticks)
idle_t0=$(now_ms)
sleep "${BENCH_IDLE_S:-60}"
idle_ms=$(($(now_ms) - idle_t0))
threads1=$(thread_ticks)
idle_ticks=0
proc_list=""
pss_total=0
for p in $(tree "$PID"); do
  t=$(ticks_of "$p")
  used=$((t - ${ticks0[$p]:-0}))
  idle_ticks=$((idle_ticks + used))
  pss=$(awk '/^Pss:/ {print $2}' "/proc/$p/smaps_rollup" 2>/dev/null || echo 0)
  pss=${pss:-0}
  pss_total=$((pss_total + pss))
  proc_list+="    $(cat "/proc/$p/comm" 2>/dev/null || echo '?') (pid $p): PSS $((pss / 1024)) MiB, CPU $(awk -v t="$used" -v hz="$hz" -v ms="$idle_ms" 'BEGIN {printf "%.2f", 100 * t / hz / (ms / 1000)}') %"$'\n'
done
idle_cpu=$(awk -v t="$idle_ticks" -v hz="$hz" -v ms="$idle_ms" 'BEGIN {printf "%.2f", 100 * t / hz / (ms / 1000)}')
pss_mib=$((pss_total / 1024))
# The lines bench/run gathers (see bench/bench_report.hpp), printed now so that they reach the
# table even when the captions below fail.
yes_if() { awk "BEGIN {print ($1) ? \"yes\" : \"no\"}"; }
printf 'BENCH\te2e.launch_to_overlay\t%s ms\t-\t-\t<= 500 ms (median)\t%s\n' "$map_ms" "$(yes_if "$map_ms <= 500")"
printf 'BENCH\te2e.idle_cpu\t%s %%\t-\t-\t< 1 %% of a core (0.3 %% at best)\t%s\n' "$idle_cpu" "$(yes_if "$idle_cpu < 1")"
printf 'BENCH\te2e.pss_after_idle\t%s MiB\t-\t-\t<= 300 MiB\t%s\n' "$pss_mib" "$(yes_if "$pss_mib <= 300")"

# The captions: one short sentence at a time, each played only once the previous one was
# recognised, so every timing line belongs to a known WAV and the capture never backs up
# behind a long recognition. The random-weight model answers some utterances with nothing
# (or a repeat), which makes no caption and no line: the utterance is then over once the
# program's CPU time has gone quiet (recognition keeps several cores busy).
subjects=("The old teacher" "My little brother" "Our new neighbour" "The tired driver" "A young doctor"
          "The happy farmer" "Her best friend" "The quiet student")
verbs=("painted" "opened" "carried" "cleaned" "found" "bought" "watched" "closed")
objects=("the red door" "a heavy box" "the kitchen window" "two green apples" "the morning paper"
         "a wooden chair")
sentences=()
for ((k = 0; k < 192; k++)); do
  sentences+=("${subjects[k % 8]} ${verbs[(k / 8) % 8]} ${objects[(k / 64 + k) % 6]}.")
done
# Waits until a new timing line appears (0) or the program has used under a quarter of a core
# for a whole second, at least 2 s after the audio ended (1); at most 60 s.
settle() {
  local before=$1 start=$SECONDS a b
  while ((SECONDS - start < 60)); do
    a=$(ticks_of "$PID")
    sleep 1
    (($(e2e_timing_count bench) > before)) && return 0
    b=$(ticks_of "$PID")
    ((SECONDS - start >= 2 && (b - a) * 4 < hz)) && return 1
  done
  return 1
}
results="$E2E_TMP/captions.tsv"
: >"$results"
played=0
for s in "${sentences[@]}"; do
  (($(wc -l <"$results") >= wanted)) && break
  wav="$E2E_TMP/s$played.wav"
  rec="$E2E_TMP/r$played.wav"
  espeak-ng -v en -s 160 -w "$wav" "$s"
  before=$(e2e_timing_count bench)
  # The sink's monitor is recorded alongside the program's capture, so the span is measured
  # on the very samples the capture reads (after the sound server's own resampling).
  parec -d tavro_null.monitor --format=s16le --rate=44100 --channels=2 --file-format=wav "$rec" &
  rec_pid=$!
  E2E_PIDS+=("$rec_pid")
  sleep 0.3
  paplay "$wav"
  played=$((played + 1))
  sleep 1
  kill -INT "$rec_pid" 2>/dev/null || true
  wait "$rec_pid" 2>/dev/null || true
  mapfile -t segs < <("$spans_bin" "$rec" 300 700 6000)
  mapfile -t wav_segs < <("$spans_bin" "$wav" 300 700 6000)
  if ! settle "$before"; then
    e2e_note "no caption for \"$s\""
    continue
  fi
  # A second segment of the same WAV would still be in recognition: let it settle too.
  settle "$((before + 1))" || true
  if ((${#segs[@]} != 1 || ${#wav_segs[@]} != 1 || $(e2e_timing_count bench) != before + 1)); then
    e2e_note "skipped \"$s\": ${#segs[@]} segment(s) offline, $(($(e2e_timing_count bench) - before)) caption(s) live"
    continue
  fi
  line=$(e2e_timing_lines bench | tail -n1)
  span=$(sed -E 's/.*span_ms ([0-9]+).*/\1/' <<<"${segs[0]}")
  wspan=$(sed -E 's/.*span_ms ([0-9]+).*/\1/' <<<"${wav_segs[0]}")
  asr=$(sed -E 's/.* ASR ([0-9]+)ms.*/\1/' <<<"$line")
  mt=$(sed -E 's/.* MT ([0-9]+)ms.*/\1/' <<<"$line")
  e2e=$(sed -E 's/.*PONTA A PONTA ([0-9]+)ms.*/\1/' <<<"$line")
  printf '%s\t%s\t%s\t%s\t%s\t%s\t%s\n' "$e2e" "$asr" "$mt" "$span" "$((e2e - asr - mt - span))" \
    "$wspan" "$((e2e - asr - mt - wspan))" >>"$results"
  e2e_note "caption $(wc -l <"$results"): e2e $e2e asr $asr mt $mt span $span own $((e2e - asr - mt - span)) (from the WAV: span $wspan own $((e2e - asr - mt - wspan)))"
done
kill -TERM "$PID" 2>/dev/null || true
e2e_exit_code "$PID" 30

echo "Tavro end-to-end benchmark ($(nproc) CPUs, random-weight ${BENCH_MODEL:-tiny} Whisper model, Ollama stand-in)"
echo "  launch -> overlay mapped: median ${map_ms} ms of ${#launches[@]} launches (${launches[*]}) (goal: <= 500 ms)"
echo "  idle capture, both windows shown, $((idle_ms / 1000)) s: CPU ${idle_cpu} % of one core, all processes (goal: < 1 %)"
echo "  PSS after the idle minute: ${pss_mib} MiB, all processes (goal: <= 300 MiB)"
printf '%s' "$proc_list"
echo "  the program's threads in the idle window (CPU % of one core, busiest first; wake-ups a second):"
awk -F'\t' -v ms="$idle_ms" '
  NR == FNR { before[$1] = $3; switches[$1] = $4; next }
  { used = $3 - before[$1]; woke = $4 - switches[$1]
    if (used > 0 || woke > 0)
      printf "    %-16s (tid %s): %.3f %%, %.1f/s\n", $2, $1, 100 * used / 1e6 / ms, woke / (ms / 1000) }
' <(printf '%s\n' "$threads0") <(printf '%s\n' "$threads1") | sort -t: -k2 -rn
n=$(wc -l <"$results")
echo "  captions measured: $n of $played sentences played"
echo "  per caption (ms): e2e asr mt span own | span own (span from the WAV file instead of the recorded monitor)"
awk -F'\t' '{printf "    %6d %6d %4d %6d %6d | %6d %6d\n", $1, $2, $3, $4, $5, $6, $7}' "$results"
stats() {  # column of $results: "median M ms, max X ms"
  cut -f"$1" "$results" | sort -n |
    awk '{a[NR]=$1} END {m = NR % 2 ? a[(NR+1)/2] : (a[NR/2] + a[NR/2+1]) / 2; printf "median %s ms, max %s ms", m, a[NR]}'
}
if ((n > 0)); then
  echo "  program's own latency (span from the recorded monitor): $(stats 5) (goal: median < 40 ms)"
  echo "  program's own latency (span from the WAV file):         $(stats 7)"
  own=$(cut -f5 "$results" | sort -n | awk '{a[NR]=$1} END {print NR % 2 ? a[(NR+1)/2] : (a[NR/2] + a[NR/2+1]) / 2}')
  printf 'BENCH\te2e.own_latency_median\t%s ms\t-\t-\t< 40 ms\t%s\n' "$own" "$(yes_if "$own < 40")"
fi
((n >= (wanted < 20 ? wanted : 20))) || { echo "fewer than $((wanted < 20 ? wanted : 20)) captions measured" >&2; exit 1; }
