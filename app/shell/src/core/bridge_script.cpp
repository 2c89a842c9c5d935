#include "tavro/shell/bridge_script.hpp"

#include <string>

#include "page_scripts.hpp"

namespace tavro::shell {

// js/bridge.js over WebKit's script message handler "tavro", whose replies are promises.
std::string_view bridge_script() {
  static const std::string script =
      "(" + std::string(kBridgeJs) +
      ")(window.webkit && window.webkit.messageHandlers && window.webkit.messageHandlers.tavro, " +
      std::string(kDragRegionJs) + ");\n";
  return script;
}

}  // namespace tavro::shell
