#include "ort_runtime.hpp"

#include <onnxruntime_cxx_api.h>

#include <mutex>
#include <string>

#include "tavro/core/system_library.hpp"

namespace tavro::tutor_voice {

Status<> open_ort_runtime() {
  static std::once_flag once;
  static std::string error;
  std::call_once(once, [] {
    auto lib = SystemLibrary::open(TAVRO_ONNXRUNTIME_SONAME);
    if (!lib) {
      error = "ONNX Runtime indisponível: " + lib.error();
      return;
    }
    const OrtApiBase* (*get_base)() = nullptr;
    const OrtApiBase* base = lib->bind(get_base, "OrtGetApiBase") ? get_base() : nullptr;
    const OrtApi* api = base ? base->GetApi(ORT_API_VERSION) : nullptr;
    if (!api) {
      error = "ONNX Runtime indisponível: " TAVRO_ONNXRUNTIME_SONAME " não oferece a versão " +
              std::to_string(ORT_API_VERSION) + " da interface";
      return;
    }
    Ort::InitApi(api);
  });
  if (!error.empty()) return fail(error);
  return {};
}

}  // namespace tavro::tutor_voice
