/*
 * Checks how the list of translation models is put together. curate_gguf_files cuts a repository
 * listing down to three quantisations, GgufCatalogue fetches that listing once and keeps it or
 * falls back to built-in rows, and list_mt_models turns the rows into what the user sees for a
 * provider. The hub tests answer from a loopback server. The tests of local rows point the
 * catalogue at port 1, where no server is expected, so they see the built-in rows.
 */
#include "tavro/cloud/mt_catalog.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <vector>

#include "tavro/testing/diag_capture.hpp"
#include "tavro/testing/loopback_server.hpp"
#include "tavro/testing/temp_dir.hpp"

namespace tavro::cloud {
namespace {

// The 64-bit one matters: products such as 64 * kGiB (2^36) would not fit in 32 bits.
constexpr std::uint64_t kGiB = std::uint64_t{1} << 30;
const char* kRev = "0123456789abcdef0123456789abcdef01234567";

// One entry in the shape of the hub's tree listing. Without lfs_size the "lfs" object is left out,
// which marks a file stored directly in the repository; the oid has the 64 digits of a SHA-256 in
// hex.
Json item(const std::string& path, std::uint64_t size, std::optional<std::uint64_t> lfs_size) {
  Json j{{"type", "file"}, {"path", path}, {"size", size}};
  if (lfs_size) j["lfs"] = Json{{"oid", std::string(64, 'a')}, {"size", *lfs_size}};
  return j;
}

// Flattens each row to "file|quant|tier|size", so a whole list, order included, is compared in one
// assertion and reads well when it fails.
std::vector<std::string> files(const std::vector<GgufEntry>& rows) {
  std::vector<std::string> out;
  for (const auto& r : rows) out.push_back(r.file + "|" + r.quant + "|" + r.tier + "|" + std::to_string(r.size));
  return out;
}

TEST(Curation, KeepsTheThreeQuantisationsWithLargeFileRecords) {
  std::vector<HfTreeItem> items;
  // The two default sizes differ so that a row shows which was used: 7 means the large-file
  // record, 5 would mean the plain item.
  auto add = [&](std::string path, bool lfs, std::uint64_t size = 5, std::uint64_t lfs_size = 7) {
    HfTreeItem it{std::move(path), size, std::nullopt};
    if (lfs) it.lfs = HfTreeItem::Lfs{std::string(64, 'b'), lfs_size};
    items.push_back(it);
  };
  // Ten entries go in and three come out. Q5_K_M and Q8_0 are not among the kept quantisations,
  // "q4_k_m" and ".GGUF" fail because case counts, and the mmproj file is dropped despite its
  // Q4_K_M ending. The first Q2_K has no large-file record, so there is no hash to take from it.
  add("translategemma-4b-it.Q6_K.gguf", true);
  add("translategemma-4b-it.Q5_K_M.gguf", true);
  add("translategemma-4b-it.Q8_0.gguf", true);
  add("translategemma-4b-it.q4_k_m.gguf", true);
  add("mmproj-translategemma.Q4_K_M.gguf", true);
  add("translategemma-4b-it.Q2_K.gguf", false);
  add("translategemma-4b-it.Q2_K.GGUF", true);
  add("README.md", true);
  add("Q2_K.gguf", true, 9, 0);            // the whole stem is the quantisation; lfs size 0 takes the item's
  add("sub/model.Q4_K_M.gguf", true, 0, 0);  // both sizes 0
  auto rows = curate_gguf_files(items);
  ASSERT_TRUE(rows);
  // Curation keeps the order of the input, here Q6, Q2, Q4; putting the rows in order is left to
  // the catalogue.
  EXPECT_EQ(files(*rows), (std::vector<std::string>{"translategemma-4b-it.Q6_K.gguf|Q6_K|quality|7",
                                                    "Q2_K.gguf|Q2_K|compact|9", "sub/model.Q4_K_M.gguf|Q4_K_M|balanced|0"}));
  EXPECT_EQ((*rows)[0].sha256, std::string(64, 'b'));
  EXPECT_EQ((*rows)[0].tier_label, "Alta qualidade · Macs de 16 GB+");

  // An empty result is an error and not an empty list, which is what sends the catalogue to its
  // built-in rows.
  auto none = curate_gguf_files({HfTreeItem{"x.Q8_0.gguf", 1, HfTreeItem::Lfs{"o", 1}}});
  EXPECT_EQ(none.error(), "nenhum GGUF curado encontrado");
}

// Stands in for the model hub. The handler reads status_ and body_ at the time of the request, so
// a test can change the answer between calls, and it records what was asked. The counter is atomic
// because the handler runs on a server thread.
class HubTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The first group also matches slashes, so a repository named "owner/name" fits in it.
    srv_.server().Get(R"(/api/models/(.+)/tree/(.+))", [this](const httplib::Request& req, httplib::Response& res) {
      ++requests_;
      // Joins the path and the value of `recursive` alone, so "?true" at the end means the
      // parameter was sent as true; it is not the query as written.
      path_ = req.path + "?" + req.get_param_value("recursive");
      agent_ = req.get_header_value("User-Agent");
      res.status = status_;
      res.set_content(body_, "application/json");
    });
    srv_.start();
  }
  GgufSource source() { return GgufSource{srv_.base(), "owner/translategemma-4b-it-GGUF", kRev}; }

  testing::LoopbackServer srv_;
  testing::DiagCapture diag_;
  std::atomic<int> requests_{0};
  std::string path_, agent_;
  int status_ = 200;
  std::string body_;
};

TEST_F(HubTest, ListingIsReadOnceSortedAndKept) {
  // Given as Q6, Q2, Q4 and expected back as Q2, Q4, Q6, from smallest to largest. The plain size
  // of 1 must lose to the large-file size.
  body_ = dump_compact(Json::array({item("translategemma-4b-it.Q6_K.gguf", 1, 3190000000u),
                                    item("translategemma-4b-it.Q2_K.gguf", 1, 1729180160u),
                                    item("translategemma-4b-it.Q4_K_M.gguf", 1, 2490000000u)}));
  GgufCatalogue cat(source());
  auto rows = cat.entries();
  EXPECT_EQ(files(rows), (std::vector<std::string>{"translategemma-4b-it.Q2_K.gguf|Q2_K|compact|1729180160",
                                                   "translategemma-4b-it.Q4_K_M.gguf|Q4_K_M|balanced|2490000000",
                                                   "translategemma-4b-it.Q6_K.gguf|Q6_K|quality|3190000000"}));
  EXPECT_EQ(path_, "/api/models/owner/translategemma-4b-it-GGUF/tree/" + std::string(kRev) + "?true");
  EXPECT_EQ(agent_, "Tavro");
  // An empty listing would fail curation, so getting the same rows again shows that the first
  // answer was kept; the request count of 1 confirms it.
  body_ = "[]";
  EXPECT_EQ(files(cat.entries()), files(rows));
  EXPECT_EQ(requests_, 1);
  EXPECT_TRUE(diag_.lines().empty());
}

TEST_F(HubTest, AnyFailureFallsBackToTheBuiltInRowsOnce) {
  struct Case {
    int status;
    std::string body;
    std::string reason;  // what the line says inside the parentheses (prefix)
  };
  // The cases fail at different stages: the HTTP status, the JSON text or its shape (no path, or a
  // large-file record without its oid), and finally a valid listing with nothing to keep.
  const std::vector<Case> cases = {
      {404, "", "HF respondeu 404 Not Found"},
      {200, R"({"error":"x"})", "JSON HF: "},
      {200, "[] trailing", "JSON HF: "},
      {200, R"([{"size":1}])", "JSON HF: "},
      {200, R"([{"path":"a.Q2_K.gguf","lfs":{"size":1}}])", "JSON HF: "},
      {200, dump_compact(Json::array({item("a.Q8_0.gguf", 1, 1)})), "nenhum GGUF curado encontrado"},
  };
  for (const auto& c : cases) {
    status_ = c.status;
    body_ = c.body;
    testing::DiagCapture diag;
    // Each case needs its own catalogue, since one that has answered does not ask again.
    GgufCatalogue cat(source());
    auto rows = cat.entries();
    EXPECT_EQ(files(rows), files(static_gguf_catalogue())) << c.body;
    EXPECT_EQ(files(cat.entries()), files(rows));
    // Still one line after two calls to entries(): the fallback is kept like a real listing, so
    // neither the request nor the message is repeated.
    ASSERT_EQ(diag.lines().size(), 1u) << c.body;
    EXPECT_EQ(diag.lines()[0].rfind("[gguf] catálogo remoto falhou (" + c.reason, 0), 0u) << diag.lines()[0];
    EXPECT_TRUE(diag.lines()[0].ends_with("); usando fallback estático"));
  }
  testing::DiagCapture diag;
  GgufCatalogue offline(GgufSource{"http://127.0.0.1:1", "o/r", kRev});
  EXPECT_EQ(offline.entries().size(), 3u);
  EXPECT_EQ(diag.lines().at(0).rfind("[gguf] catálogo remoto falhou (HF indisponível: ", 0), 0u);
  // An empty repository and revision also end in the three built-in rows.
  GgufCatalogue unset(GgufSource{srv_.base(), "", ""});
  EXPECT_EQ(unset.entries().size(), 3u);
}

TEST(ListMtModels, LocalRows) {
  testing::ScopedDataDir data;
  testing::DiagCapture diag;
  GgufCatalogue cat(GgufSource{"http://127.0.0.1:1", "", ""});
  // One byte is enough for the row to count as downloaded: the file's presence under the catalogue
  // name decides, not its size.
  data.put("translategemma-4b-it.Q4_K_M.gguf", "x");

  auto rows = list_mt_models("local", "translategemma-4b-it.Q4_K_M.gguf", 12 * kGiB, cat);
  ASSERT_TRUE(rows);
  ASSERT_EQ(rows->size(), 3u);
  EXPECT_EQ(to_json((*rows)[1]), (Json{{"id", "translategemma-4b-it.Q4_K_M.gguf"},
                                      {"name", "TranslateGemma 4B · Q4_K_M"},
                                      {"description", "Equilibrado · melhor custo-benefício"},
                                      {"size_label", "2.5 GB"},
                                      {"downloaded", true},
                                      {"active", true},
                                      {"in_catalog", true},
                                      {"recommended", true},
                                      {"translation_focused", true}}));
  EXPECT_EQ((*rows)[0].size_label, "1.7 GB");
  EXPECT_EQ((*rows)[2].size_label, "3.2 GB");
  EXPECT_FALSE((*rows)[0].downloaded);

  struct Case {
    std::uint64_t memory;
    const char* recommended;
  };
  // From 12 GiB up the balanced file is recommended, and one byte less moves the choice to the
  // compact one. Zero gives the balanced file too and must not be treated as very little memory.
  // Even 64 GiB does not lead to Q6_K.
  for (const auto& c : std::vector<Case>{{12 * kGiB, "Q4_K_M"}, {12 * kGiB - 1, "Q2_K"}, {0, "Q4_K_M"}, {64 * kGiB, "Q4_K_M"}}) {
    auto r = list_mt_models("local", "tavro-cloud", c.memory, cat);
    std::string rec;
    for (const auto& m : *r) {
      // Appends the part of the name after its last blank, "Q4_K_M" from "TranslateGemma 4B ·
      // Q4_K_M". Two recommended rows would run together as "Q2_KQ4_K_M" and none would leave it
      // empty, so the comparison below also proves there is exactly one.
      if (m.recommended) rec += m.name.substr(m.name.rfind(' ') + 1);
      EXPECT_FALSE(m.active);  // the stored model is not a local file
    }
    EXPECT_EQ(rec, c.recommended) << c.memory;
  }
  // A stored file that is not present leaves every row inactive.
  const auto absent = list_mt_models("local", "translategemma-4b-it.Q2_K.gguf", 8 * kGiB, cat);
  for (const auto& m : *absent) EXPECT_FALSE(m.active);
}

TEST(ListMtModels, GeminiCloudAndUnknownProviders) {
  GgufCatalogue cat(GgufSource{"http://127.0.0.1:1", "", ""});
  auto g = list_mt_models("gemini", "gemini-2.5-flash", 0, cat);
  ASSERT_EQ(g->size(), 2u);
  EXPECT_EQ(to_json((*g)[0]), (Json{{"id", "gemini-2.5-flash"},
                                   {"name", "Gemini 2.5 Flash"},
                                   {"description", "Rápido e barato. Excelente para legendas ao vivo na nuvem."},
                                   {"size_label", ""},
                                   {"downloaded", true},
                                   {"active", true},
                                   {"in_catalog", true},
                                   {"recommended", true},
                                   {"translation_focused", false}}));
  EXPECT_FALSE((*g)[1].active);
  EXPECT_FALSE((*g)[1].recommended);
  // A stored model that is not in the list is no error: the rows still come back, with none of
  // them active.
  const auto other = list_mt_models("gemini", "gemini-1.0-pro", 0, cat);
  for (const auto& m : *other) EXPECT_FALSE(m.active);

  auto c = list_mt_models("tavro-cloud", "tavro-cloud", 0, cat);
  ASSERT_EQ(c->size(), 1u);
  const auto& row = (*c)[0];
  EXPECT_EQ(row.id, "tavro-cloud");
  EXPECT_EQ(row.name, "Tavro Cloud");
  EXPECT_TRUE(row.size_label.empty());
  EXPECT_TRUE(row.downloaded && row.active && row.in_catalog && row.recommended && row.translation_focused);

  // Ollama holds its own models: the one row is the model given, in force, nothing to fetch.
  auto o = list_mt_models("ollama", "qwen2.5:7b", 0, cat);
  ASSERT_EQ(o->size(), 1u);
  EXPECT_EQ(to_json((*o)[0]), (Json{{"id", "qwen2.5:7b"},
                                   {"name", "qwen2.5:7b"},
                                   {"description",
                                    "Roda no servidor Ollama deste computador (127.0.0.1:11434); troque o modelo com MT_MODEL."},
                                   {"size_label", ""},
                                   {"downloaded", true},
                                   {"active", true},
                                   {"in_catalog", false},
                                   {"recommended", false},
                                   {"translation_focused", false}}));

  // Provider names match exactly, so a capital letter is enough to be refused. The empty name is
  // refused the same way, with nothing after the colon and blank.
  for (const char* p : {"Ollama", "Local", ""})
    EXPECT_EQ(list_mt_models(p, "", 0, cat).error(), std::string("provider desconhecido: ") + p);
}

// A catalogue file, an unknown name and an empty one get the same answer, so the refusal does not
// depend on the id.
TEST(DownloadGguf, AlwaysRefusedAtOnce) {
  for (const char* id : {"translategemma-4b-it.Q4_K_M.gguf", "nope.gguf", ""})
    EXPECT_EQ(download_gguf_model(id).error(), "o motor local ainda nao esta disponivel neste sistema");
}

}  // namespace
}  // namespace tavro::cloud
