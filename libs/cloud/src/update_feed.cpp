/*
 * Reads the update feed and decides how two versions rank. A feed passes only if it is a JSON
 * object with a well-formed version, a package address and a signature; notes and date are
 * optional. Versions are split into three numbers plus pre-release identifiers and compared in
 * that order, with build metadata ignored. An unreadable version gives no ordering at all, which
 * the feed parser also uses as its validity test.
 */
#include "tavro/cloud/update_feed.hpp"

#include <cctype>
#include <charconv>
#include <vector>

#include "tavro/core/json.hpp"
#include "tavro/core/unicode.hpp"

namespace tavro::cloud {
namespace {

bool digits(std::string_view s) {
  if (s.empty()) return false;
  for (char c : s)
    if (!std::isdigit(static_cast<unsigned char>(c))) return false;
  return true;
}

// Gives at least one piece, and keeps empty ones: "" yields one empty piece and "a..b" three,
// which lets parse_version refuse both.
std::vector<std::string_view> split(std::string_view s, char sep) {
  std::vector<std::string_view> out;
  while (true) {
    auto at = s.find(sep);
    out.push_back(s.substr(0, at));
    if (at == std::string_view::npos) return out;
    s = s.substr(at + 1);
  }
}

struct Version {
  std::uint64_t core[3] = {0, 0, 0};
  // Views into the text given to parse_version, which must outlive this Version.
  std::vector<std::string_view> pre;
};

// "v1.2.3-beta.1+5" loses the "v" and the "+5", then splits into the core 1, 2, 3 and the
// identifiers "beta" and "1". Exactly three core numbers are required, so "1.2" is refused.
std::optional<Version> parse_version(std::string_view s) {
  if (!s.empty() && (s[0] == 'v' || s[0] == 'V')) s.remove_prefix(1);
  // Cut before the dash is looked for, so the dash in "1.0.0+a-b" does not start a pre-release.
  s = s.substr(0, s.find('+'));
  Version v;
  auto dash = s.find('-');
  if (dash != std::string_view::npos) {
    v.pre = split(s.substr(dash + 1), '.');
    for (auto id : v.pre)
      if (id.empty()) return std::nullopt;
    s = s.substr(0, dash);
  }
  auto parts = split(s, '.');
  if (parts.size() != 3) return std::nullopt;
  for (int i = 0; i < 3; ++i) {
    // from_chars stops quietly at the first non-digit, so "3x" would otherwise pass as 3; a number
    // too large for 64 bits fails through ec below.
    if (!digits(parts[i])) return std::nullopt;
    auto [p, ec] = std::from_chars(parts[i].data(), parts[i].data() + parts[i].size(), v.core[i]);
    if (ec != std::errc()) return std::nullopt;
  }
  return v;
}

// The version reaches log lines and the tray's label: it may hold only what a version is
// made of, and not much of it.
bool plain_version_text(std::string_view v) {
  if (v.size() > kMaxFeedVersionLength) return false;
  for (char c : v)
    if (!((c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '.' || c == '+' ||
          c == '-'))
      return false;
  return true;
}

int compare_ids(std::string_view a, std::string_view b) {
  const bool na = digits(a), nb = digits(b);
  if (na && nb) {
    // Numbers are compared by length and then as text, so any number of digits works without
    // overflow: "9" comes before "10" because it is shorter.
    if (a.size() != b.size()) return a.size() < b.size() ? -1 : 1;
    return a.compare(b) < 0 ? -1 : (a == b ? 0 : 1);
  }
  if (na != nb) return na ? -1 : 1;  // numeric identifiers sort first
  return a.compare(b) < 0 ? -1 : (a == b ? 0 : 1);
}

}  // namespace

std::optional<int> compare_versions(std::string_view a, std::string_view b) {
  auto va = parse_version(a), vb = parse_version(b);
  if (!va || !vb) return std::nullopt;
  for (int i = 0; i < 3; ++i)
    if (va->core[i] != vb->core[i]) return va->core[i] < vb->core[i] ? -1 : 1;
  // A release sorts after its pre-releases.
  if (va->pre.empty() || vb->pre.empty()) return va->pre.empty() == vb->pre.empty() ? 0 : (va->pre.empty() ? 1 : -1);
  for (std::size_t i = 0; i < va->pre.size() && i < vb->pre.size(); ++i)
    if (int c = compare_ids(va->pre[i], vb->pre[i])) return c;
  // All shared identifiers are equal here, so the longer list wins: 1.0.0-alpha comes before
  // 1.0.0-alpha.1.
  if (va->pre.size() == vb->pre.size()) return 0;
  return va->pre.size() < vb->pre.size() ? -1 : 1;
}

// Rewrites a timestamp for display without converting its zone: "2024-05-01T12:30:00.5Z" becomes
// "2024-05-01 12:30:00.5 +00:00:00", and an offset of "-03:00" becomes "-03:00:00".
std::optional<std::string> format_release_date(std::string_view t) {
  // YYYY-MM-DD(T|t| )HH:MM:SS(.frac)?(Z|z|±HH:MM)
  auto at = [&](std::size_t i, std::size_t n) { return i + n <= t.size() && digits(t.substr(i, n)); };
  // Twenty characters are the shortest form, nineteen up to the seconds and one for "Z"; testing
  // the length first keeps the indexing that follows in range.
  if (t.size() < 20 || !at(0, 4) || t[4] != '-' || !at(5, 2) || t[7] != '-' || !at(8, 2) ||
      (t[10] != 'T' && t[10] != 't' && t[10] != ' ') || !at(11, 2) || t[13] != ':' || !at(14, 2) ||
      t[16] != ':' || !at(17, 2))
    return std::nullopt;
  std::size_t i = 19;
  std::string time(t.substr(11, 8));
  if (i < t.size() && t[i] == '.') {
    std::size_t j = i + 1;
    while (j < t.size() && std::isdigit(static_cast<unsigned char>(t[j]))) ++j;
    if (j == i + 1) return std::nullopt;
    time += t.substr(i, j - i);
    i = j;
  }
  std::string offset;
  std::string_view rest = t.substr(i);
  if (rest == "Z" || rest == "z") {
    offset = "+00:00:00";
  } else if (rest.size() == 6 && (rest[0] == '+' || rest[0] == '-') && at(i + 1, 2) && rest[3] == ':' &&
             at(i + 4, 2)) {
    offset = std::string(rest) + ":00";
  } else {
    return std::nullopt;
  }
  return std::string(t.substr(0, 10)) + " " + time + " " + offset;
}

Result<FeedRelease> parse_update_feed(std::string_view text) {
  auto j = parse_json(text);
  if (!j || !j->is_object()) return fail("feed ilegível");
  FeedRelease r;
  auto need = [&](const char* key, std::string& out) -> bool {
    auto v = json_string(*j, key);
    if (!v || v->empty()) return false;
    out = std::move(*v);
    return true;
  };
  if (!need("version", r.version)) return fail("feed sem versão");
  if (!plain_version_text(r.version)) return fail("feed ilegível");
  // Comparing the version with itself fails only when it cannot be parsed. The character check
  // above has already run, so the excerpt in this message holds only plain version characters.
  if (!compare_versions(r.version, r.version)) return fail("versão inválida no feed: " + excerpt(r.version));
  if (!need("url", r.url)) return fail("feed sem endereço do pacote");
  if (!need("signature", r.signature)) return fail("feed sem assinatura");
  r.notes = json_string(*j, "notes");
  // A date that cannot be read leaves the field empty; it does not reject the release.
  if (auto d = json_string(*j, "pub_date")) r.date = format_release_date(*d);
  return r;
}

}  // namespace tavro::cloud
