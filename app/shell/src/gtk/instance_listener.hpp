#pragma once
// Serves the single-instance socket on the main loop: each later launch's hand-over reaches
// the callback on the main thread.
#include <functional>
#include <string>
#include <vector>

namespace tavro::shell {

void listen_for_second_instances(int listen_fd, std::function<void(const std::vector<std::string>& args)> on_args);

}  // namespace tavro::shell
