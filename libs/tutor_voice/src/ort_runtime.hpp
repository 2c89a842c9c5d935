#pragma once
// ONNX Runtime is opened when the tutor's voice first loads, not when the program starts:
// mapping it with its protobuf and ONNX libraries costs megabytes and start-up time that a
// session without the tutor never uses.
#include "tavro/core/result.hpp"

namespace tavro::tutor_voice {

// Opens the runtime once per process and hands its interface to the C++ wrapper; later
// calls answer the first outcome. Every use of the wrapper comes after a successful call.
Status<> open_ort_runtime();

}  // namespace tavro::tutor_voice
