#pragma once
// The page API injected into every page before its own scripts: window.__TAVRO__ with
// core.invoke, event.listen and the window operations, plus the drag-region handling.
#include <string_view>

namespace tavro::shell {

std::string_view bridge_script();

}  // namespace tavro::shell
