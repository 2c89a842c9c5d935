/*
 * Runs tables of text through version comparison, release-date formatting and feed parsing, with
 * no network or files involved. A feed's pub_date comes out of the parser in the form the date
 * test expects, and its version must pass checks of its own before the release is accepted. Bad
 * input gives an empty optional from the first two and an error text from the parser.
 */
#include "tavro/cloud/update_feed.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "tavro/core/json.hpp"

namespace tavro::cloud {
namespace {

TEST(CompareVersions, SemanticOrder) {
  struct Case {
    const char *a, *b;
    std::optional<int> want;
  };
  // Pre-release parts made of digits compare as numbers, so alpha.2 comes before alpha.10, and
  // build data after a plus sign does not count.
  const std::vector<Case> cases = {
      {"0.5.1", "0.5.1", 0},          {"0.6.0", "0.5.1", 1},        {"0.5.1", "0.10.0", -1},
      {"1.0.0", "0.99.99", 1},        {"v1.2.3", "1.2.3", 0},       {"1.0.0-beta", "1.0.0", -1},
      {"1.0.0-alpha.2", "1.0.0-alpha.10", -1}, {"1.0.0-alpha", "1.0.0-alpha.1", -1},
      {"1.0.0-1", "1.0.0-alpha", -1}, {"1.0.0+build.5", "1.0.0", 0}, {"1.0", "1.0.0", std::nullopt},
      {"1.0.x", "1.0.0", std::nullopt}, {"", "1.0.0", std::nullopt}, {"1.0.0-", "1.0.0", std::nullopt},
  };
  for (const auto& c : cases) {
    auto got = compare_versions(c.a, c.b);
    // Reduces the result to its sign, so the test does not depend on the size of a non-zero
    // answer: 5 gives 1 - 0 = 1 and -5 gives 0 - 1 = -1. An empty result, for text that is no
    // version, passes through as it is.
    if (got) got = (*got > 0) - (*got < 0);
    EXPECT_EQ(got, c.want) << c.a << " vs " << c.b;
  }
}

TEST(ReleaseDate, WrittenWithDateTimeAndOffset) {
  // The offset is required and gains a seconds field: Z becomes +00:00:00 and +05:30 becomes
  // +05:30:00. A fraction of a second is kept as written.
  const std::vector<std::pair<std::string, std::optional<std::string>>> cases = {
      {"2026-12-01T10:00:00Z", "2026-12-01 10:00:00 +00:00:00"},
      {"2026-12-01t10:00:00.250-03:00", "2026-12-01 10:00:00.250 -03:00:00"},
      {"2026-12-01 23:59:59+05:30", "2026-12-01 23:59:59 +05:30:00"},
      {"2026-12-01", std::nullopt},
      {"2026-12-01T10:00:00", std::nullopt},
      {"2026-12-01T10:00:00+0300", std::nullopt},
      {"yesterday", std::nullopt},
  };
  for (const auto& [in, want] : cases) EXPECT_EQ(format_release_date(in), want) << in;
}

TEST(UpdateFeed, ReadsTheReleaseOrSaysWhatIsMissing) {
  auto r = parse_update_feed(R"({"version":"0.6.0","notes":"Novidades","pub_date":"2026-12-01T10:00:00Z",
                                 "url":"https://x/tavro","signature":"sig"})");
  ASSERT_TRUE(r) << r.error();
  EXPECT_EQ(r->version, "0.6.0");
  EXPECT_EQ(r->notes, "Novidades");
  EXPECT_EQ(r->date, "2026-12-01 10:00:00 +00:00:00");
  EXPECT_EQ(r->url, "https://x/tavro");

  // A null field reads the same as one left out: notes and pub_date both end up empty.
  auto bare = parse_update_feed(R"({"version":"0.6.0","url":"u","signature":"s","notes":null})");
  ASSERT_TRUE(bare);
  EXPECT_FALSE(bare->notes);
  EXPECT_FALSE(bare->date);

  std::vector<std::pair<std::string, std::string>> bad = {
      {"[]", "feed ilegível"},
      {"{", "feed ilegível"},
      {R"({"version":"0.6.0","url":"u","signature":"s"} x)", "feed ilegível"},
      {R"({"url":"u","signature":"s"})", "feed sem versão"},
      {R"({"version":"six","url":"u","signature":"s"})", "versão inválida no feed: six"},
      {R"({"version":"0.6.0","signature":"s"})", "feed sem endereço do pacote"},
      {R"({"version":"0.6.0","url":"u","signature":""})", "feed sem assinatura"},
  };
  // The version reaches log lines and the tray: nothing but a version's characters, 64 at most.
  auto feed_with = [](const std::string& version) {
    return dump_compact(Json{{"version", version}, {"url", "u"}, {"signature", "s"}});
  };
  for (const std::string& v : {std::string("0.6.0\n[update] forged line"), std::string("0.6.0+\u202Eexe.txt"),
                               std::string("0.6.0-rc 1"), std::string("0.6.0\t"), std::string("0.6.0-\xC3\xA7"),
                               "0.6.0-" + std::string(400000, 'a'), "0.6.0-" + std::string(59, 'a')})
    bad.emplace_back(feed_with(v), "feed ilegível");
  // The prefix 0.6.0- is 6 characters, so 58 more make 64, the longest accepted; the 59 in the
  // list above make 65 and are refused.
  auto longest = parse_update_feed(feed_with("0.6.0-" + std::string(58, 'a')));
  ASSERT_TRUE(longest) << longest.error();
  EXPECT_EQ(longest->version.size(), kMaxFeedVersionLength);
  EXPECT_TRUE(parse_update_feed(feed_with("v0.6.0-rc.1+Build.7")));

  for (const auto& [text, err] : bad) {
    auto e = parse_update_feed(text);
    ASSERT_FALSE(e) << text;
    EXPECT_EQ(e.error(), err) << text;
  }
}

}  // namespace
}  // namespace tavro::cloud
