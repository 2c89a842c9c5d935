#!/usr/bin/env bash
# The road of one caption through the real program: spoken English played into the sound
# server, captured, recognised by the local Whisper model, translated by the Ollama
# stand-in, timed on the error stream and drawn in the overlay window, read back off the
# screen with Tesseract. Then a second launch hands over and the tray's quit ends with 0.
# Run through tests/tools/with-xvfb, with-keyring and with-pulse (see CMakeLists.txt).
set -euo pipefail
source "$(dirname "$0")/e2e_lib.sh"
[[ -n "${OCR_BIN:-}" && -x "$OCR_BIN" ]] || e2e_fail "OCR_BIN does not name the OCR helper"
trap e2e_cleanup EXIT
e2e_init
e2e_start_stub

e2e_launch first
FIRST=$E2E_PID
e2e_wait 60 e2e_log_has first "[overlay] auto-start: pipeline iniciada" ||
  e2e_fail "no auto-start; the program said: $(cat "$E2E_TMP/first.err")"
e2e_wait 60 e2e_capture_open || e2e_fail "the capture never opened a record stream: $(cat "$E2E_TMP/first.err")"
overlay=""
find_overlay() { overlay=$(e2e_overlay_window); [[ -n "$overlay" ]]; }
e2e_wait 60 find_overlay || e2e_fail "the overlay window never mapped"

# The random-weight model hears garbage; a transcription that reads as silence makes no
# caption, so a few different sentences are tried before giving up.
sentences=("Good morning everyone, and welcome to the weekly meeting."
           "The weather today is sunny with a light breeze from the west."
           "Please remember to send your reports before Friday afternoon.")
got_caption() { (($(e2e_timing_count first) > 0)); }
i=0
for s in "${sentences[@]}"; do
  espeak-ng -v en -s 150 -w "$E2E_TMP/sentence$i.wav" "$s"
  paplay "$E2E_TMP/sentence$i.wav"
  e2e_wait 90 got_caption && break
  i=$((i + 1))
done
got_caption || e2e_fail "no caption timing line after ${#sentences[@]} sentences: $(cat "$E2E_TMP/first.err")"
e2e_note "$(e2e_timing_lines first | head -n1)"

# The worker asked the stand-in with the configured model, without streaming.
grep -q '"model":"translategemma:4b"' "$E2E_STUB_LOG" || e2e_fail "no Ollama request for the model: $(cat "$E2E_STUB_LOG")"
grep -q '"stream":false' "$E2E_STUB_LOG" || e2e_fail "the Ollama request streams: $(cat "$E2E_STUB_LOG")"

# The translated caption is on screen in the real overlay window.
shot="$E2E_TMP/overlay.png"
ocr=""
read_overlay() {
  import -window "$overlay" "$shot" 2>/dev/null || return 1
  # Light text on a dark glass: grey, inverted and enlarged reads far better.
  convert "$shot" -colorspace Gray -negate -resize 300% "$E2E_TMP/overlay-ocr.png" 2>/dev/null || return 1
  # One OpenMP thread: on a busy machine Tesseract's parallel loops wait on each other for
  # minutes, far past the wait around this check; alone it reads the shot in about a second.
  ocr=$(OMP_THREAD_LIMIT=1 "$OCR_BIN" "$E2E_TMP/overlay-ocr.png" por 2>/dev/null | tr '\n' ' ')
  [[ "$ocr" == *"BOM DIA A TODOS"* ]]
}
e2e_wait 30 read_overlay || e2e_fail "the overlay does not show the translation; OCR read: '$ocr' (screenshot $shot)"
e2e_note "overlay reads: $ocr"

# A second launch hands over to the first and ends with 0; the first keeps running.
e2e_launch second
e2e_exit_code "$E2E_PID" 30
[[ "$E2E_CODE" == 0 ]] || e2e_fail "the second launch ended with '$E2E_CODE': $(cat "$E2E_TMP/second.err")"
kill -0 "$FIRST" 2>/dev/null || e2e_fail "the first instance ended after the second launch"

# The tray's quit item, through its handler (SIGUSR2 with TAVRO_TEST_HOOKS=1), ends with 0.
# The program ends at once, but the exit status waits for the kernel to tear its address
# space down, which on a heavily loaded machine has taken 15-20 s.
kill -USR2 "$FIRST"
e2e_exit_code "$FIRST" 120
[[ "$E2E_CODE" == 0 ]] || e2e_fail "quit from the tray ended with '$E2E_CODE': $(tail -n 20 "$E2E_TMP/first.err")"
e2e_note "passed"
