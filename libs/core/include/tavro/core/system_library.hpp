#pragma once
// A system library opened when it is first needed instead of being linked: the program then
// maps it (and what it depends on) only in sessions that use it. Opened by the file name the
// linker would have recorded (its SONAME, which the build writes in), never closed.
#include <string>

#include "tavro/core/result.hpp"

namespace tavro {

class SystemLibrary {
 public:
  // The library, or the loader's reason why it cannot be opened.
  static Result<SystemLibrary> open(const char* soname);

  // A symbol of the library or of a library it depends on; nullptr when there is none.
  void* find(const char* name) const;
  // Sets fn to the symbol; false (and fn null) when there is none.
  template <class F>
  bool bind(F*& fn, const char* name) const {
    fn = reinterpret_cast<F*>(find(name));
    return fn != nullptr;
  }

 private:
  explicit SystemLibrary(void* handle) : handle_(handle) {}
  void* handle_;
};

}  // namespace tavro
