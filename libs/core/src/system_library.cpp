#include "tavro/core/system_library.hpp"

#include <dlfcn.h>

namespace tavro {

Result<SystemLibrary> SystemLibrary::open(const char* soname) {
  // Local: its symbols stay out of the global scope, where they could take the place of
  // another library's.
  void* handle = ::dlopen(soname, RTLD_NOW | RTLD_LOCAL);
  if (!handle) {
    const char* why = ::dlerror();
    return fail(std::string(why ? why : soname));
  }
  return SystemLibrary(handle);
}

void* SystemLibrary::find(const char* name) const { return ::dlsym(handle_, name); }

}  // namespace tavro
