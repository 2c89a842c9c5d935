#include "tavro/core/thread_name.hpp"

#include <pthread.h>

#include <string>

namespace tavro {

void name_this_thread(std::string_view name) {
  // The kernel keeps 16 bytes, the terminating zero included; a longer name is refused whole.
  const std::string cut(name.substr(0, 15));
  (void)pthread_setname_np(pthread_self(), cut.c_str());
}

}  // namespace tavro
