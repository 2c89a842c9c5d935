#pragma once
// How the windows draw is fixed from the environment: the toolkit and the web engine each read
// a few variables once, early in the process. The pages are drawn in software (see
// shared_web_settings), so neither needs a GL driver; left to themselves, both still load one
// into this process at start (the toolkit to rank its visuals, the engine to name a graphics
// device for the web process), which costs launch time and memory for nothing.
#include <span>
#include <string>
#include <vector>

namespace tavro::shell {

struct EnvSetting {
  const char* name;
  const char* value;
};

// The toolkit without GL; the engine's pages handed over in shared memory, with no graphics
// device to look up (a path that names none).
inline constexpr EnvSetting kSoftwareDrawingEnv[] = {
    {"GDK_GL", "disable"},
    {"WEBKIT_DISABLE_DMABUF_RENDERER", "1"},
    {"WEBKIT_WEB_RENDER_DEVICE_FILE", "/nonexistent/tavro-draws-in-software"},
};

// Sets each variable the environment does not hold yet (a value the user set wins) until
// restore(), which takes away only those it set, so that the programs this one starts later
// (a browser through xdg-open) get the user's environment. Made before the toolkit starts;
// restored once the first web view has started its web process, by when both have read them.
class EnvDefaults {
 public:
  explicit EnvDefaults(std::span<const EnvSetting> settings);
  ~EnvDefaults() { restore(); }
  EnvDefaults(const EnvDefaults&) = delete;
  EnvDefaults& operator=(const EnvDefaults&) = delete;

  void restore();
  const std::vector<std::string>& set_here() const { return set_; }

 private:
  std::vector<std::string> set_;
};

}  // namespace tavro::shell
