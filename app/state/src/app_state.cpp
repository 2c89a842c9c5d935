#include "tavro/app/app_state.hpp"

namespace tavro::app {

std::atomic<bool> PAUSED{false};

}  // namespace tavro::app
