#pragma once
// Speech for tests and benchmarks, made by espeak-ng (its WAV is 22,050 Hz mono 16-bit).
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <string>

namespace tavro::testing {

// Runs espeak-ng directly, no shell, so the text needs no quoting; its exit status, or -1
// if it could not be started or did not exit (127 when espeak-ng is not installed).
inline int speak_to_wav(const std::filesystem::path& wav, const std::string& text) {
  const pid_t pid = ::fork();
  if (pid < 0) return -1;
  if (pid == 0) {
    ::execlp("espeak-ng", "espeak-ng", "-w", wav.c_str(), text.c_str(), static_cast<char*>(nullptr));
    ::_exit(127);
  }
  int status = 0;
  if (::waitpid(pid, &status, 0) != pid) return -1;
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

}  // namespace tavro::testing
