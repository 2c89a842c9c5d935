/*
 * Supplies the wall-clock time in epoch milliseconds and opens the history database, turning a
 * failed open into a result that carries its error text.
 */
#include "tavro/app/app_state.hpp"

#include <chrono>

#include "tavro/core/data_dir.hpp"
#include "tavro/core/diag.hpp"
#include "tavro/store/history_store.hpp"

namespace tavro::app {

std::int64_t now_epoch_ms() {
  using namespace std::chrono;
  return duration_cast<milliseconds>(system_clock::now().time_since_epoch()).count();
}

OpenedHistory open_history(bool single_instance, const std::function<void()>& upgrading) {
  const auto path = model_path("tavro.db");
  // Heal is requested only when the caller says it is the single instance; otherwise open sessions
  // may belong to another running one.
  auto opened = store::open_store(path, single_instance ? store::OpenSessions::Heal : store::OpenSessions::Leave,
                                  upgrading);
  if (opened) return OpenedHistory(std::move(*opened));
  diag("store", "não abriu (" + opened.error() + ") — histórico desativado nesta sessão");
  OpenedHistory none;
  none.error = "histórico desativado nesta sessão: " + path.string() + " não abriu (" + opened.error() + ")";
  return none;
}

}  // namespace tavro::app
