#pragma once
// The translation models each provider offers. The local engine's rows come from the
// model hub's listing of the GGUF repository at a pinned commit, curated to three
// quantisations, with a built-in list of the same three files when the hub cannot be read.
#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "tavro/build_config.hpp"
#include "tavro/core/json.hpp"
#include "tavro/core/result.hpp"

namespace tavro::cloud {

inline constexpr const char* kLocalEngineUnavailable = "o motor local ainda nao esta disponivel neste sistema";

struct HfTreeItem {
  std::string path;
  std::uint64_t size = 0;
  struct Lfs {
    std::string oid;
    std::uint64_t size = 0;
  };
  std::optional<Lfs> lfs;
};

struct GgufEntry {
  std::string file;
  std::string quant;
  std::string sha256;
  std::string tier;
  std::string tier_label;
  std::uint64_t size = 0;
};

struct MtModelInfo {
  std::string id, name, description, size_label;
  bool downloaded = false, active = false, in_catalog = false, recommended = false, translation_focused = false;
};
Json to_json(const MtModelInfo& m);

int quant_rank(std::string_view quant);
std::vector<GgufEntry> static_gguf_catalogue();
// The listing's items that make catalogue rows, in listing order, or "nenhum GGUF curado encontrado".
Result<std::vector<GgufEntry>> curate_gguf_files(const std::vector<HfTreeItem>& items);
// The hub's listing (a JSON array of items); the reader's error text when it does not read.
Result<std::vector<HfTreeItem>> parse_hub_tree(std::string_view text);

struct GgufSource {
  std::string hub_base = build::kHubBase;
  std::string repo = build::kGgufRepo;
  std::string revision = build::kGgufRevision;
};

// The catalogue, read from the hub once and then kept: a failed read falls back to the
// built-in rows (with one line) and is not repeated.
class GgufCatalogue {
 public:
  explicit GgufCatalogue(GgufSource source = {}) : source_(std::move(source)) {}
  std::vector<GgufEntry> entries();

 private:
  Result<std::vector<GgufEntry>> read_hub() const;
  GgufSource source_;
  std::mutex mutex_;
  std::optional<std::vector<GgufEntry>> slot_;
};

// The program's one catalogue.
GgufCatalogue& gguf_catalogue();

// The rows for a provider: "local", "gemini", "ollama" (one row, the model given, which only
// MT_PROVIDER puts in force) or "tavro-cloud"; any other id is "provider desconhecido: {}".
// stored_model is the model that translates for the provider (MT_MODEL, else stored, else the
// default); memory_bytes the machine's total memory (0 when unknown).
Result<std::vector<MtModelInfo>> list_mt_models(std::string_view provider, std::string_view stored_model,
                                                std::uint64_t memory_bytes, GgufCatalogue& catalogue);

// The local engine is not available here: every request is refused at once, nothing is read,
// written or sent.
inline Status<> download_gguf_model(std::string_view /*id*/) { return fail(kLocalEngineUnavailable); }

// GB with one decimal: "2.5 GB".
std::string size_label_gb(std::uint64_t bytes);

}  // namespace tavro::cloud
