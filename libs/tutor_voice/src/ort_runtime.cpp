#include "ort_runtime.hpp"

#include <dlfcn.h>
#include <onnxruntime_cxx_api.h>

#include <mutex>
#include <string>

namespace tavro::tutor_voice {

Status<> open_ort_runtime() {
  static std::once_flag once;
  static std::string error;
  std::call_once(once, [] {
    // Never closed: sessions and the process-wide environment live until exit.
    void* lib = ::dlopen(TAVRO_ONNXRUNTIME_SONAME, RTLD_NOW | RTLD_LOCAL);
    if (!lib) {
      const char* why = ::dlerror();
      error = std::string("ONNX Runtime indisponível: ") + (why ? why : TAVRO_ONNXRUNTIME_SONAME);
      return;
    }
    using GetApiBase = const OrtApiBase* (*)();
    auto get_base = reinterpret_cast<GetApiBase>(::dlsym(lib, "OrtGetApiBase"));
    const OrtApiBase* base = get_base ? get_base() : nullptr;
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
