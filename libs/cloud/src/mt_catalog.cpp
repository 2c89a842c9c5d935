/*
 * Lists the translation models a provider offers, as rows that can be written as JSON. For the
 * local provider they come from a GgufCatalogue, which reads the hub's file tree on first use,
 * keeps the files of known quantisation, and falls back to a built-in list when that fails; the
 * sorted list is then cached under a mutex. list_mt_models adds what depends on this computer:
 * whether the file is in the data folder, whether it is the stored choice, and whether it suits
 * the memory. The other providers get rows with nothing to download.
 */
#include "tavro/cloud/mt_catalog.hpp"

#include <algorithm>
#include <cstdio>
#include <filesystem>

#include "tavro/cloud/endpoints.hpp"
#include "tavro/core/data_dir.hpp"
#include "tavro/core/diag.hpp"
#include "tavro/core/http.hpp"
#include "tavro/core/unicode.hpp"

namespace tavro::cloud {
namespace {

struct Tier {
  const char* quant;
  const char* tier;
  const char* label;
};
// static_gguf_catalogue picks these by position and quant_rank repeats the names, so a change of
// order or a new tier must be made there too.
constexpr Tier kTiers[] = {
    {"Q2_K", "compact", "Compacto · ideal pra Macs de 8 GB"},
    {"Q4_K_M", "balanced", "Equilibrado · melhor custo-benefício"},
    {"Q6_K", "quality", "Alta qualidade · Macs de 16 GB+"},
};

const Tier* tier_of(std::string_view quant) {
  for (const auto& t : kTiers)
    if (quant == t.quant) return &t;
  return nullptr;
}

GgufEntry entry(std::string file, const Tier& t, std::string sha, std::uint64_t size) {
  return GgufEntry{std::move(file), t.quant, std::move(sha), t.tier, t.label, size};
}

std::optional<std::uint64_t> size_member(const Json& obj, const char* key) {
  auto it = obj.find(key);
  // An absent or null size counts as 0, while a negative, fractional or text one gives no value
  // and makes parse_hub_tree fail.
  if (it == obj.end() || it->is_null()) return 0;
  if (!it->is_number_unsigned()) return std::nullopt;
  return it->get<std::uint64_t>();
}

constexpr std::uint64_t kGiB = std::uint64_t{1} << 30;

}  // namespace

Json to_json(const MtModelInfo& m) {
  return Json{{"id", m.id},
              {"name", m.name},
              {"description", m.description},
              {"size_label", m.size_label},
              {"downloaded", m.downloaded},
              {"active", m.active},
              {"in_catalog", m.in_catalog},
              {"recommended", m.recommended},
              {"translation_focused", m.translation_focused}};
}

int quant_rank(std::string_view quant) {
  if (quant == "Q2_K") return 0;
  if (quant == "Q4_K_M") return 1;
  if (quant == "Q6_K") return 2;
  // 99 puts a name outside the tiers after all of them.
  return 99;
}

std::vector<GgufEntry> static_gguf_catalogue() {
  // The digests of the published files are build knowledge the catalogue does not hold yet;
  // nothing on this platform downloads these files, so nothing checks against them.
  return {
      entry("translategemma-4b-it.Q2_K.gguf", kTiers[0], "", 1729180160),
      entry("translategemma-4b-it.Q4_K_M.gguf", kTiers[1], "", 2490000000),
      entry("translategemma-4b-it.Q6_K.gguf", kTiers[2], "", 3190000000),
  };
}

Result<std::vector<GgufEntry>> curate_gguf_files(const std::vector<HfTreeItem>& items) {
  std::vector<GgufEntry> out;
  for (const auto& it : items) {
    std::string_view path = it.path;
    // The lfs part is required because its oid becomes the entry's digest.
    if (!path.ends_with(".gguf") || path.find("mmproj") != std::string_view::npos || !it.lfs) continue;
    std::string_view stem = path.substr(0, path.size() - 5);
    auto dot = stem.rfind('.');
    // The quantisation is what follows the last dot of the stem: translategemma-4b-it.Q4_K_M.gguf
    // gives Q4_K_M. A stem with no dot is taken whole, and the match with a tier is exact, case
    // included.
    std::string_view quant = dot == std::string_view::npos ? stem : stem.substr(dot + 1);
    const Tier* t = tier_of(quant);
    if (!t) continue;
    // An lfs size of 0, which also stands for a missing one, gives way to the item's own size.
    out.push_back(entry(it.path, *t, it.lfs->oid, it.lfs->size ? it.lfs->size : it.size));
  }
  if (out.empty()) return fail("nenhum GGUF curado encontrado");
  return out;
}

Result<std::vector<HfTreeItem>> parse_hub_tree(std::string_view text) {
  auto j = parse_json(text);
  if (!j) return fail("JSON ilegível");
  if (!j->is_array()) return fail("esperava uma lista");
  std::vector<HfTreeItem> out;
  for (const auto& v : *j) {
    // One malformed item refuses the whole list, so entries() falls back instead of offering part
    // of it.
    if (!v.is_object()) return fail("item que não é objeto");
    HfTreeItem item;
    auto path = json_string(v, "path");
    if (!path) return fail("item sem `path`");
    item.path = *path;
    auto size = size_member(v, "size");
    if (!size) return fail("`size` inválido");
    item.size = *size;
    auto lfs = v.find("lfs");
    if (lfs != v.end() && !lfs->is_null()) {
      if (!lfs->is_object()) return fail("`lfs` inválido");
      auto oid = json_string(*lfs, "oid");
      auto lsize = size_member(*lfs, "size");
      if (!oid) return fail("`lfs` sem `oid`");
      if (!lsize) return fail("`lfs.size` inválido");
      item.lfs = HfTreeItem::Lfs{*oid, *lsize};
    }
    out.push_back(std::move(item));
  }
  return out;
}

Result<std::vector<GgufEntry>> GgufCatalogue::read_hub() const {
  // Fails before any request, which sends entries() straight to the built-in list.
  if (source_.repo.empty() || source_.revision.empty()) return fail("repositório não configurado");
  HttpRequest req;
  req.url = source_.hub_base + "/api/models/" + source_.repo + "/tree/" + source_.revision + "?recursive=true";
  req.user_agent = "Tavro";
  req.timeout = std::chrono::milliseconds{15000};
  auto reply = HttpClient().send(req);
  if (!reply) return fail("HF indisponível: " + reply.error().message);
  if (!reply->success()) return fail("HF respondeu " + status_with_reason(reply->status));
  auto items = parse_hub_tree(reply->body);
  if (!items) return fail("JSON HF: " + items.error());
  return curate_gguf_files(*items);
}

std::vector<GgufEntry> GgufCatalogue::entries() {
  {
    // The lock is held for the look only, not while the hub is read, so two first callers may each
    // fetch; the later write stands.
    std::lock_guard lock(mutex_);
    if (slot_) return *slot_;
  }
  auto rows = read_hub();
  std::vector<GgufEntry> list;
  if (rows) {
    list = std::move(*rows);
  } else {
    diag("gguf", "catálogo remoto falhou (" + rows.error() + "); usando fallback estático");
    list = static_gguf_catalogue();
  }
  std::stable_sort(list.begin(), list.end(),
                   [](const GgufEntry& a, const GgufEntry& b) { return quant_rank(a.quant) < quant_rank(b.quant); });
  std::lock_guard lock(mutex_);
  // The built-in list is cached like a fetched one, so later calls return it without trying the
  // hub again.
  slot_ = list;
  return list;
}

GgufCatalogue& gguf_catalogue() {
  static GgufCatalogue catalogue(endpoints().gguf);
  return catalogue;
}

std::string size_label_gb(std::uint64_t bytes) {
  char buf[32];
  // Decimal gigabytes, not GiB: 2490000000 bytes gives 2.5 GB.
  std::snprintf(buf, sizeof buf, "%.1f GB", static_cast<double>(bytes) / 1e9);
  return buf;
}

Result<std::vector<MtModelInfo>> list_mt_models(std::string_view provider, std::string_view stored_model,
                                                std::uint64_t memory_bytes, GgufCatalogue& catalogue) {
  std::vector<MtModelInfo> rows;
  if (provider == "local") {
    // Whole GiB are compared: 16 GiB gets Q4_K_M, while 11.9 GiB counts as 11 and gets Q2_K. A
    // size of 0 is treated as enough.
    const char* recommended = (memory_bytes == 0 || memory_bytes / kGiB >= 12) ? "Q4_K_M" : "Q2_K";
    for (const auto& e : catalogue.entries()) {
      MtModelInfo m;
      m.id = e.file;
      m.name = "TranslateGemma 4B · " + e.quant;
      m.description = e.tier_label;
      m.size_label = size_label_gb(e.size);
      std::error_code ec;
      const auto file = data_file(e.file);
      // The error_code form does not throw; a file that cannot be looked up, or no path from
      // data_file, counts as not downloaded.
      m.downloaded = file && std::filesystem::exists(*file, ec);
      // A stored choice whose file is gone is not shown as active.
      m.active = m.downloaded && e.file == stored_model;
      m.in_catalog = true;
      m.recommended = e.quant == recommended;
      m.translation_focused = true;
      rows.push_back(std::move(m));
    }
  } else if (provider == "gemini") {
    struct G {
      const char *id, *name, *description;
      bool recommended;
    };
    constexpr G kGemini[] = {
        {"gemini-2.5-flash", "Gemini 2.5 Flash", "Rápido e barato. Excelente para legendas ao vivo na nuvem.", true},
        {"gemini-3.0-flash", "Gemini 3.0 Flash",
         "Qualidade superior (~+13 no intelligence index), >200 tok/s, 1M de contexto.", false},
    };
    // A stored model outside this table leaves no row active.
    for (const auto& g : kGemini)
      rows.push_back(MtModelInfo{g.id, g.name, g.description, "", true, stored_model == g.id, true, g.recommended, false});
  } else if (provider == "ollama") {
    // The models live in the Ollama server, pulled there by the user; the program neither lists
    // nor fetches them, so the one row is the model in force, nothing to download.
    rows.push_back(MtModelInfo{std::string(stored_model), std::string(stored_model),
                               "Roda no servidor Ollama deste computador (127.0.0.1:11434); troque o modelo com "
                               "MT_MODEL.",
                               "", true, true, false, false, false});
  } else if (provider == "tavro-cloud") {
    rows.push_back(MtModelInfo{"tavro-cloud", "Tavro Cloud",
                               "Tradução na nuvem da Tavro, sem nada para instalar.", "", true, true, true, true, true});
  } else {
    return fail("provider desconhecido: " + excerpt(provider));
  }
  return rows;
}

}  // namespace tavro::cloud
