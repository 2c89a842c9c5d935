#pragma once
// What the pages, the tray and the start-up ask of the updater: the check with its
// usage-metering header, the background check that repeats until it finds an update, and
// the install with its progress events.
#include <chrono>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "tavro/cloud/update_info.hpp"
#include "tavro/cloud/updater.hpp"
#include "tavro/core/event_sink.hpp"
#include "tavro/core/result.hpp"

namespace tavro::cloud {

inline constexpr const char* kMeteringHeader = "X-Tavro-Medir";
inline constexpr std::chrono::seconds kUpdateCheckInterval{21600};
inline constexpr const char* kUpdateAvailableEvent = "update:available";
inline constexpr const char* kUpdateProgressEvent = "update:progress";
inline constexpr const char* kUpdateShowEvent = "update:show";

// Reads the metering preference now and, when it is off, sends the header with "nao".
// Errors: "updater indisponível: {}" or "não deu pra verificar: {}".
Result<std::optional<UpdateInfo>> check_for_update(const UpdaterSettings& settings);

using UpdateCheck = std::function<Result<std::optional<UpdateInfo>>()>;
// Announces a found version in the tray (the shell's; may be empty).
using AnnounceUpdate = std::function<void(const std::string& version)>;

// Checks now and again `interval` after each check that found nothing or failed; on the
// first update found: stores it as the pending update, announces it and emits
// "update:available", then returns.
void run_background_update_check(const UpdateCheck& check, const AnnounceUpdate& announce, EventSink& sink,
                                 std::chrono::milliseconds interval = kUpdateCheckInterval);

// Keeps the arguments this process was started with (argv[0] included), less every sign-in
// link among them, as the ones restart_self runs with. Called at start before the links' own
// memory is overwritten (wipe_deep_link_args), after which the process's argument list in
// /proc reads NUL bytes where a link stood.
void keep_launch_arguments(int argc, char** argv);

// The start of every process of the program, in its order: copies the arguments (argv[0]
// left out, the sign-in links in), keeps them for a restart (keep_launch_arguments), then
// overwrites the links' own memory (wipe_deep_link_args). Answers the copy.
std::vector<std::string> take_launch_arguments(int argc, char** argv);

// Starts program (this process's own program file, named as it was before an install
// replaced it) in this process's place with the arguments keep_launch_arguments kept (when it
// was not called, the process's argument list as it reads now), less any sign-in link among them (a link already used must not sign in again later). Answers
// only when that fails.
Status<> restart_self(const std::filesystem::path& program);

// Restarts the installed program, named by its path; does not come back when it succeeds.
using Restart = std::function<Status<>(const std::filesystem::path& program)>;

// Checks again (without the metering header), installs with "update:progress" events and
// then calls restart with the program's path. One install at a time.
Status<> install_update(const UpdaterSettings& settings, EventSink& sink, const Restart& restart,
                        const InstallObserver& observer = {});

}  // namespace tavro::cloud
