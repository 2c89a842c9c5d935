# Shared by the end-to-end test and benchmark (sourced, not run): a temporary data folder
# holding the Whisper model, the Ollama stand-in on 127.0.0.1:11434, the real program, and
# bounded waits. Every process started here is ended by e2e_cleanup, which the caller traps
# on EXIT. Expects TAVRO_BIN, STUB_BIN and MODEL to name the built program, the stub and the
# model file; runs under tests/tools/with-xvfb, with-keyring and with-pulse.

E2E_PIDS=()

e2e_fail() {
  echo "FAIL: $*" >&2
  exit 1
}

e2e_note() { echo "[e2e] $*" >&2; }

# e2e_wait SECONDS COMMAND...: polls COMMAND every 0.1 s until it succeeds; false on timeout.
e2e_wait() {
  local limit=$1
  shift
  local until=$((SECONDS + limit))
  while ((SECONDS < until)); do
    "$@" && return 0
    sleep 0.1
  done
  "$@"
}

e2e_init() {
  for v in TAVRO_BIN STUB_BIN MODEL; do
    [[ -n "${!v:-}" && -e "${!v}" ]] || e2e_fail "$v does not name a file (${!v:-unset})"
  done
  E2E_TMP=$(mktemp -d "${TMPDIR:-/tmp}/tavro-e2e.XXXXXX")
  export XDG_DATA_HOME="$E2E_TMP/data" XDG_RUNTIME_DIR="$E2E_TMP/run"
  mkdir -p "$XDG_DATA_HOME/Tavro/models" "$XDG_RUNTIME_DIR"
  chmod 700 "$XDG_RUNTIME_DIR"
  local models="$XDG_DATA_HOME/Tavro/models"
  ln -s "$(readlink -f "$MODEL")" "$models/ggml-tiny.bin"
  printf 'ggml-tiny.bin' >"$models/.active"
  # Usage reports would go to the vendor's address, which a test must not reach.
  printf '0' >"$models/medicao-uso"
  export MT_PROVIDER=ollama SOURCE=system WHISPER_LANG=en LANG_TO=pt
  if [[ "${E2E_TEST_HOOKS:-1}" == 1 ]]; then
    export TAVRO_TEST_HOOKS=1
  else
    unset TAVRO_TEST_HOOKS
  fi
  unset WHISPER_MODEL_ID MT_MODEL NO_TRANSLATE RMS END_SIL_MS MAX_SEG_MS
}

# Ends every process started here, then removes the temporary folder unless E2E_KEEP=1 or
# the run failed (its files are what explains the failure).
e2e_cleanup() {
  local status=$?
  local pid
  for pid in "${E2E_PIDS[@]}"; do
    kill -KILL "$pid" 2>/dev/null || true
    wait "$pid" 2>/dev/null || true
  done
  if [[ -n "${E2E_TMP:-}" ]]; then
    if [[ $status -ne 0 || "${E2E_KEEP:-0}" == 1 ]]; then
      echo "[e2e] files kept in $E2E_TMP" >&2
    else
      rm -rf "$E2E_TMP"
    fi
  fi
  exit "$status"
}

# The port is fixed (the program's Ollama address), so another run on this machine, from
# another checkout or CI, may hold it: the stub ends with 2 then, and this waits its turn.
e2e_start_stub() {
  E2E_STUB_LOG="$E2E_TMP/ollama-requests.jsonl"
  local until=$((SECONDS + 600)) code
  stub_up() { [[ -s "$E2E_TMP/stub.ready" ]] || ! kill -0 "$E2E_STUB_PID" 2>/dev/null; }
  while :; do
    "$STUB_BIN" --log "$E2E_STUB_LOG" --port 11434 --ready "$E2E_TMP/stub.ready" 2>"$E2E_TMP/stub.err" &
    E2E_STUB_PID=$!
    E2E_PIDS+=("$E2E_STUB_PID")
    e2e_wait 20 stub_up
    [[ -s "$E2E_TMP/stub.ready" ]] && return 0
    kill -0 "$E2E_STUB_PID" 2>/dev/null && e2e_fail "the Ollama stub did not start: $(cat "$E2E_TMP/stub.err")"
    code=0
    wait "$E2E_STUB_PID" || code=$?
    ((code == 2 && SECONDS < until)) || e2e_fail "the Ollama stub did not start: $(cat "$E2E_TMP/stub.err")"
    sleep 2
  done
}

# e2e_launch NAME: starts the program, its error stream in $E2E_TMP/NAME.err; sets E2E_PID.
e2e_launch() {
  "$TAVRO_BIN" >/dev/null 2>"$E2E_TMP/$1.err" &
  E2E_PID=$!
  E2E_PIDS+=("$E2E_PID")
}

# e2e_exit_code PID SECONDS: sets E2E_CODE to the child's exit code once it ended, or to
# "running". (Not a command substitution: only this shell can wait for its own children.)
e2e_exit_code() {
  local pid=$1
  dead() { ! kill -0 "$pid" 2>/dev/null; }
  E2E_CODE=running
  if e2e_wait "$2" dead; then
    E2E_CODE=0
    wait "$pid" || E2E_CODE=$?
  fi
}

e2e_log_has() { grep -qF -- "$2" "$E2E_TMP/$1.err" 2>/dev/null; }

# The capture's record stream exists on the sound server.
e2e_capture_open() { [[ -n "$(pactl list source-outputs short 2>/dev/null)" ]]; }

e2e_timing_lines() {
  grep -E '^\[caption [0-9]{2}:[0-9]{2}:[0-9]{2}\.[0-9]{3}\] ASR [0-9]+ms · MT [0-9]+ms · processamento [0-9]+ms · PONTA A PONTA [0-9]+ms$' \
    "$E2E_TMP/$1.err" 2>/dev/null || true
}
e2e_timing_count() { e2e_timing_lines "$1" | wc -l; }

# The overlay's window id once it is mapped, else nothing; found by its role, since under a
# panel the tray icon carries the program's name too.
e2e_overlay_window() {
  local w
  for w in $(xdotool search --onlyvisible --name '^Tavro$' 2>/dev/null); do
    xprop -id "$w" WM_WINDOW_ROLE 2>/dev/null | grep -q '"overlay"' && { echo "$w"; return 0; }
  done
  return 0
}
