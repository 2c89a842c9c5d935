#include "ort_runtime.hpp"

#include <onnxruntime_cxx_api.h>

#include <string>

#include "tavro/core/system_library.hpp"

namespace tavro::tutor_voice {
namespace {

// Opens the runtime and hands its interface to the wrapper; the reason when it cannot.
std::string open_runtime() {
  auto lib = SystemLibrary::open(TAVRO_ONNXRUNTIME_SONAME);
  if (!lib) return "ONNX Runtime indisponível: " + lib.error();
  const OrtApiBase* (*get_base)() = nullptr;
  const OrtApiBase* base = lib->bind(get_base, "OrtGetApiBase") ? get_base() : nullptr;
  const OrtApi* api = base ? base->GetApi(ORT_API_VERSION) : nullptr;
  if (!api)
    return "ONNX Runtime indisponível: " TAVRO_ONNXRUNTIME_SONAME " não oferece a versão " +
           std::to_string(ORT_API_VERSION) + " da interface";
  Ort::InitApi(api);
  return {};
}

}  // namespace

Status<> open_ort_runtime() {
  static const std::string error = open_runtime();
  if (!error.empty()) return fail(error);
  return {};
}

}  // namespace tavro::tutor_voice
