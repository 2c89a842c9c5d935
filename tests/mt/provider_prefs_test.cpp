/*
 * Checks how the stored translation provider and model names are read back, using small files in a
 * temporary data folder. Missing or blank files must give defaults, and a provider name must not
 * lead to a path outside that folder.
 */
#include "tavro/mt/provider_prefs.hpp"

#include <gtest/gtest.h>

#include "tavro/testing/temp_dir.hpp"

namespace tavro::mt {
namespace {

TEST(ProviderPrefs, StoredProviderReading) {
  testing::ScopedDataDir dir;
  struct Case {
    std::optional<std::string> stored;
    std::string expected;
  } cases[] = {
      {std::nullopt, "tavro-cloud"}, {" gemini\n", "tavro-cloud"}, {"ollama", "tavro-cloud"},
      {"local", "tavro-cloud"},      {"Gemini", "Gemini"},          {"", "tavro-cloud"},
  };
  for (const auto& c : cases) {
    // Clears the previous case's file, so that the nullopt case really reads a missing one.
    std::filesystem::remove(dir.data() / ".active-mt-provider");
    if (c.stored) dir.put(".active-mt-provider", *c.stored);
    // The match is case-sensitive: "gemini" gives the default even with white space around it,
    // while "Gemini" comes back unchanged.
    EXPECT_EQ(active_mt_provider(), c.expected) << c.stored.value_or("<missing>");
  }
}

TEST(ProviderPrefs, ModelDefaultsAndStoredModels) {
  testing::ScopedDataDir dir;
  EXPECT_EQ(mt_model_for("gemini"), "gemini-2.5-flash");
  EXPECT_EQ(mt_model_for("ollama"), "translategemma:4b");
  EXPECT_EQ(mt_model_for("tavro-cloud"), "tavro-cloud");
  EXPECT_EQ(mt_model_for("anything"), "tavro-cloud");
  // A file holding only blanks counts as no choice, so the default stays.
  dir.put(".active-mt-model-gemini", "  ");
  EXPECT_EQ(mt_model_for("gemini"), "gemini-2.5-flash");
  ASSERT_TRUE(write_mt_model_pref("gemini", "gemini-3.0-flash").ok());
  EXPECT_EQ(mt_model_for("gemini"), "gemini-3.0-flash");
  EXPECT_EQ(mt_model_pref_path("gemini"), dir.data() / ".active-mt-model-gemini");
}

TEST(ProviderPrefs, ProviderNamesThatAreNotPlainFileNamesAreRefused) {
  testing::ScopedDataDir dir;
  auto r = write_mt_model_pref("../../etc/x", "m");
  ASSERT_FALSE(r.ok());
  EXPECT_FALSE(std::filesystem::exists(dir.root() / "etc"));
  // Reading does not report an error for such a name; it falls back to the default model.
  EXPECT_EQ(mt_model_for("a/b"), "tavro-cloud");
}

}  // namespace
}  // namespace tavro::mt
