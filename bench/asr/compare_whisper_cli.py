#!/usr/bin/env python3
"""Times a whole transcription process through WhisperLocal against whisper-cli.

Both get the same generated tiny-size model, the same 5 s speech WAV (espeak-ng, 16 kHz),
the same thread count and language, greedy decoding without temperature fallback and without
flash attention. The two are alternated RUNS times; the median wall-time ratio is printed
(goal <= 1.05), with WhisperLocal's own load and transcription times.

    compare_whisper_cli.py BUILD_DIR [RUNS]
"""
import os
import re
import statistics
import subprocess
import sys
import tempfile
import time


def make_wav(folder):
    raw = os.path.join(folder, "raw.wav")
    wav = os.path.join(folder, "speech-5s.wav")
    text = ("The quick brown fox jumps over the lazy dog while the captions keep "
            "running on the screen for everyone to read.")
    subprocess.run(["espeak-ng", "-w", raw, text], check=True)
    subprocess.run(["sox", "-V1", raw, "-r", "16000", "-c", "1", "-b", "16", wav, "pad", "0", "5",
                    "trim", "0", "5"], check=True)
    return wav


def timed(cmd):
    t0 = time.perf_counter()
    p = subprocess.run(cmd, stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, text=True)
    elapsed = time.perf_counter() - t0
    if p.returncode != 0:
        sys.exit("failed: %s" % " ".join(cmd))
    return elapsed, p.stdout


def main():
    if len(sys.argv) < 2:
        sys.exit(__doc__)
    build = sys.argv[1]
    runs = int(sys.argv[2]) if len(sys.argv) > 2 else 7
    model = os.path.join(build, "fixtures", "ggml-tiny.bin")
    ours = os.path.join(build, "bench", "asr", "asr_transcribe_once")
    with tempfile.TemporaryDirectory() as folder:
        wav = make_wav(folder)
        _, out = timed([ours, model, wav, "en"])  # warm the page cache, learn the threads
        threads = re.search(r"threads=(\d+)", out).group(1)
        cli = ["whisper-cli", "-m", model, "-f", wav, "-l", "en", "-t", threads, "-bs", "1",
               "-bo", "1", "-tpi", "0", "-nfa", "-np"]
        timed(cli)
        ratios, loads, transcribes, ours_s, cli_s = [], [], [], [], []
        for i in range(runs):
            pair = [("ours", [ours, model, wav, "en"]), ("cli", cli)]
            if i % 2:
                pair.reverse()
            got = {}
            for name, cmd in pair:
                got[name] = timed(cmd)
            ratios.append(got["ours"][0] / got["cli"][0])
            ours_s.append(got["ours"][0])
            cli_s.append(got["cli"][0])
            loads.append(float(re.search(r"load_ms=([\d.]+)", got["ours"][1]).group(1)))
            transcribes.append(float(re.search(r"transcribe_ms=([\d.]+)", got["ours"][1]).group(1)))
    print("threads %s, runs %d" % (threads, runs))
    print("process wall time: WhisperLocal median %.0f ms, whisper-cli median %.0f ms"
          % (1000 * statistics.median(ours_s), 1000 * statistics.median(cli_s)))
    print("WhisperLocal load median %.0f ms, transcription median %.0f ms"
          % (statistics.median(loads), statistics.median(transcribes)))
    ratio = statistics.median(ratios)
    print("median ratio WhisperLocal / whisper-cli: %.3f (goal <= 1.05)" % ratio)
    # The line bench/run gathers (see bench/bench_report.hpp).
    print("BENCH\tasr.transcribe_process\t%.0f ms\t%.0f ms whisper-cli\t%.3f\t<= 1.05\t%s"
          % (1000 * statistics.median(ours_s), 1000 * statistics.median(cli_s), ratio, "yes" if ratio <= 1.05 else "no"))


if __name__ == "__main__":
    main()
