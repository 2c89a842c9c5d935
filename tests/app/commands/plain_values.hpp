#pragma once
// A value each argument kind accepts, as JSON text, for the sweeps that send every command.
#include <string>

#include "tavro/commands/args.hpp"

namespace tavro::commands {

inline std::string valid_value(ArgKind k) {
  switch (k) {
    case ArgKind::Text: return "\"en\"";
    case ArgKind::Bool: return "false";
    case ArgKind::F64: return "0.5";
    case ArgKind::I32:
    case ArgKind::U32:
    case ArgKind::I64: return "1";
    case ArgKind::Region: return "{\"x\":0,\"y\":0,\"w\":1,\"h\":1}";
    default: return "";  // optional and injected kinds are left out
  }
}

}  // namespace tavro::commands
