#pragma once
// What the pages, the tray and the start-up ask of the updater: the check with its
// usage-metering header, the background check that repeats until it finds an update, and
// the install with its progress events.
#include <chrono>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>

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

// Starts program (this process's own program file, named as it was before an install
// replaced it) in this process's place with the arguments the process was started with, less
// any sign-in link among them (a link already used must not sign in again later). Answers
// only when that fails.
Status<> restart_self(const std::filesystem::path& program);

// Restarts the installed program, named by its path; does not come back when it succeeds.
using Restart = std::function<Status<>(const std::filesystem::path& program)>;

// Checks again (without the metering header), installs with "update:progress" events and
// then calls restart with the program's path. One install at a time.
Status<> install_update(const UpdaterSettings& settings, EventSink& sink, const Restart& restart,
                        const InstallObserver& observer = {});

}  // namespace tavro::cloud
