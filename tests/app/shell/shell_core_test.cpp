#include <brotli/encode.h>
#include <gtest/gtest.h>
#include <png.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "tavro/core/diag.hpp"
#include "tavro/shell/asset_server.hpp"
#include "tavro/shell/content_policy.hpp"
#include "tavro/shell/download_target.hpp"
#include "tavro/shell/drawing_env.hpp"
#include "tavro/shell/page_language.hpp"
#include "tavro/shell/shortcuts.hpp"
#include "tavro/shell/single_instance.hpp"
#include "tavro/shell/tray_icon.hpp"
#include "tavro/shell/tray_menu.hpp"
#include "tavro/shell/window_placement.hpp"
#include "tavro/testing/eventually.hpp"
#include "tavro/testing/temp_dir.hpp"

namespace tavro::shell {
namespace {

using tavro::testing::ScopedEnv;
using tavro::testing::TempDir;

std::string compress(const std::string& s) {
  size_t n = BrotliEncoderMaxCompressedSize(s.size()) + 16;
  std::string out(n, '\0');
  EXPECT_TRUE(BrotliEncoderCompress(5, 22, BROTLI_MODE_GENERIC, s.size(), reinterpret_cast<const uint8_t*>(s.data()),
                                    &n, reinterpret_cast<uint8_t*>(out.data())));
  out.resize(n);
  return out;
}

// A small table shaped like the generated one (sorted keys, Brotli streams).
class AssetTableTest : public ::testing::Test {
 protected:
  AssetTableTest()
      : index_(compress("<html>index</html>")),
        settings_(compress("<html>settings \xff</html>")),
        webp_(compress(std::string("RIFF\x10\0\0\0WEBPVP8 ", 16))),
        broken_("not brotli at all") {
    entries_ = {
        {"/assets/a.webp", u(webp_), webp_.size(), ""},
        {"/broken.html", u(broken_), broken_.size(), ""},
        {"/index.html", u(index_), index_.size(), "'sha256-AAA='"},
        {"/settings.html", u(settings_), settings_.size(), "'sha256-BBB='"},
    };
  }
  static const unsigned char* u(const std::string& s) { return reinterpret_cast<const unsigned char*>(s.data()); }
  std::optional<AssetResponse> get(std::string_view path) { return serve_asset_from(entries_, path); }

  std::string index_, settings_, webp_, broken_;
  std::vector<AssetEntry> entries_;
};

TEST_F(AssetTableTest, ResolvesPathsLikeTheWebViewAsksForThem) {
  struct Case {
    const char* path;
    const char* expected_body_start;
  };
  const Case cases[] = {
      {"", "<html>index"},
      {"/", "<html>index"},
      {"/settings.html", "<html>settings"},
      {"/settings", "<html>settings"},       // without its ending
      {"/settings.html/", "<html>settings"},  // one trailing slash dropped
      {"/%73ettings.html", "<html>settings"},  // percent-escaped
      {"/favicon.ico", "<html>index"},         // unknown files fall back to the overlay page
  };
  for (const auto& c : cases) {
    auto r = get(c.path);
    ASSERT_TRUE(r) << c.path;
    EXPECT_EQ(r->body.rfind(c.expected_body_start, 0), 0u) << c.path;
    EXPECT_EQ(r->content_type, "text/html") << c.path;
    ASSERT_TRUE(r->content_security_policy) << c.path;
  }
}

TEST_F(AssetTableTest, PagesCarryThePolicyWithTheirHashAndValidUtf8) {
  auto a = get("/settings.html");
  auto b = get("/settings.html");
  ASSERT_TRUE(a && b);
  EXPECT_EQ(*a->content_security_policy, *b->content_security_policy);
  EXPECT_NE(a->content_security_policy->find("script-src 'self' 'unsafe-inline' 'sha256-BBB='"), std::string::npos);
  EXPECT_NE(a->body.find("\xEF\xBF\xBD"), std::string::npos);  // the invalid byte became U+FFFD
}

TEST_F(AssetTableTest, PicturesAreRecognisedFromTheirBytes) {
  auto r = get("/assets/a.webp");
  ASSERT_TRUE(r);
  EXPECT_EQ(r->content_type, "image/webp");
  EXPECT_FALSE(r->content_security_policy);
}

TEST_F(AssetTableTest, NotFoundWhenNothingResolves) {
  EXPECT_FALSE(serve_asset_from({}, "/index.html"));
  EXPECT_FALSE(get("/broken.html"));  // a stream that does not decode counts as missing
}

// The table built from ui/: every page is there, and its stored hash is the one of its script.
TEST(AssetTable, EmbeddedPagesAreServed) {
  for (const char* page : {"/index.html", "/settings.html", "/tutor.html", "/snip.html", "/vision-card.html"}) {
    auto r = serve_asset(page);
    ASSERT_TRUE(r) << page;
    EXPECT_NE(r->body.find("<script"), std::string::npos) << page;
    EXPECT_NE(r->content_security_policy->find("'sha256-"), std::string::npos) << page;
  }
}

// The width and height a WebP file declares: a lossy "VP8 " chunk keeps them after its key-frame
// start code, an extended "VP8X" header as 24-bit values less one.
std::pair<unsigned, unsigned> webp_size(const std::string& b) {
  auto at = [&](size_t i) { return static_cast<unsigned>(static_cast<unsigned char>(b[i])); };
  if (b.size() < 30 || b.compare(0, 4, "RIFF") != 0 || b.compare(8, 4, "WEBP") != 0) return {0, 0};
  if (b.compare(12, 4, "VP8 ") == 0) return {(at(26) | at(27) << 8) & 0x3fff, (at(28) | at(29) << 8) & 0x3fff};
  if (b.compare(12, 4, "VP8X") == 0)
    return {1 + (at(24) | at(25) << 8 | at(26) << 16), 1 + (at(27) | at(28) << 8 | at(29) << 16)};
  return {0, 0};
}

// Every picture the tutor page shows is in the table, as a lossy WebP at the size it is drawn for.
TEST(AssetTable, EmbeddedPicturesAreLossyWebpAtTheirSizes) {
  struct Picture {
    const char* key;
    unsigned width, height;
  };
  const Picture pictures[] = {
      {"/assets/languages/en.webp", 480, 360},       {"/assets/languages/es.webp", 480, 360},
      {"/assets/teachers/dozu.webp", 320, 320},      {"/assets/teachers/hale.webp", 320, 320},
      {"/assets/teachers/leo.webp", 320, 320},       {"/assets/teachers/sofia.webp", 320, 320},
      {"/assets/themes/introductions.webp", 256, 256}, {"/assets/themes/ordering_food.webp", 256, 256},
      {"/assets/themes/shopping.webp", 256, 256},    {"/assets/themes/directions.webp", 256, 256},
      {"/assets/themes/airport_checkin.webp", 256, 256}, {"/assets/themes/hotel.webp", 256, 256},
      {"/assets/themes/job_interview.webp", 256, 256}, {"/assets/themes/storytelling.webp", 256, 256},
      {"/assets/themes/opinions_debate.webp", 256, 256}, {"/assets/themes/movies_media.webp", 256, 256},
      {"/assets/themes/doctor.webp", 256, 256},
  };
  for (const auto& p : pictures) {
    auto r = serve_asset(p.key);
    ASSERT_TRUE(r) << p.key;
    EXPECT_EQ(r->content_type, "image/webp") << p.key;
    EXPECT_FALSE(r->content_security_policy) << p.key;
    EXPECT_EQ(webp_size(r->body), std::make_pair(p.width, p.height)) << p.key;
    EXPECT_EQ(r->body.find("VP8L"), std::string::npos) << p.key << " is lossless";
  }
  // The table is the five pages and these pictures; the sources stay out of it, so asking for
  // one falls back to the overlay page.
  EXPECT_EQ(asset_table().size(), 22u);
  auto source = serve_asset("/art/themes/doctor.svg");
  ASSERT_TRUE(source);
  EXPECT_EQ(source->content_type.rfind("text/html", 0), 0u);
}

TEST(ContentPolicy, AddsHashesToScriptSrcOnly) {
  EXPECT_EQ(policy_for_page(content_security_policy(), "'sha256-X=' 'sha256-Y='"),
            "default-src 'self' tavro-app: http://tavro-app.localhost; "
            "script-src 'self' 'unsafe-inline' 'sha256-X=' 'sha256-Y='; "
            "style-src 'self' 'unsafe-inline'; "
            "connect-src 'self' tavro-app: http://tavro-app.localhost; img-src 'self' data:");
  EXPECT_EQ(policy_for_page("script-src 'unsafe-inline'", "'sha256-X='"), "script-src 'unsafe-inline' 'self' 'sha256-X='");
  EXPECT_EQ(policy_for_page(content_security_policy(), ""), content_security_policy());
}

TEST(ContentPolicy, WindowOperationsAreCheckedByLabelAndOrigin) {
  EXPECT_TRUE(check_window_op("window.close", "vision-card", true));
  EXPECT_TRUE(check_window_op("window.start_dragging", "snip-12", true));
  EXPECT_EQ(check_window_op("window.close", "snipx", true).error(), "Command window.close not allowed by ACL");
  EXPECT_EQ(check_window_op("window.close", "overlay", false).error(), "Command window.close not allowed by ACL");
  EXPECT_EQ(check_window_op("window.fly", "overlay", true).error(), "Command window.fly not found");
  EXPECT_TRUE(label_matches("snip-*", "snip-"));
  EXPECT_FALSE(label_matches("snip", "snip-1"));
}

TEST(AppUrls, OnlyTheApplicationOriginHasAPath) {
  EXPECT_EQ(app_url("snip.html?mx=0"), "tavro-app://app/snip.html?mx=0");
  EXPECT_EQ(app_path_of("tavro-app://app/snip.html?mx=0#x"), "/snip.html");
  EXPECT_EQ(app_path_of("tavro-app://app"), "");
  EXPECT_FALSE(app_path_of("tavro-app://application/x"));
  EXPECT_FALSE(app_path_of("https://tavro-app://app/"));
  EXPECT_FALSE(app_path_of("file:///etc/passwd"));
}

class TrayMenuTest : public ::testing::Test {
 protected:
  TrayMenuTest() {
    set_diag_sink([this](std::string_view l) { lines.emplace_back(l); });
  }
  ~TrayMenuTest() override { set_diag_sink({}); }
  static std::vector<std::string> labels(const std::vector<TrayEntry>& m) {
    std::vector<std::string> out;
    for (const auto& e : m) out.push_back(e.separator() ? "---" : e.label);
    return out;
  }
  std::vector<std::string> lines;
};

TEST_F(TrayMenuTest, SpanishWithoutTutorHasFiveItemsAndTwoSeparators) {
  auto m = build_tray_entries("es", false, std::nullopt);
  EXPECT_EQ(labels(m), (std::vector<std::string>{"Mostrar / ocultar overlay", "---", "Empezar a traducir",
                                                 "Pausar la traducción", "---", "Abrir Ajustes…", "Salir"}));
  EXPECT_EQ(lines, (std::vector<std::string>{"[tray] Modo Professor oculto (TAVRO_TUTOR=1 para habilitar)"}));
  EXPECT_EQ(m[0].accelerator, "Ctrl+Alt+L");
  EXPECT_EQ(m.back().accelerator, "Ctrl+Q");
  // The menu shows these through the same translation the global shortcuts use.
  EXPECT_EQ(to_accelerator(m[0].accelerator).value_or(""), "<Control><Alt>l");
  EXPECT_EQ(to_accelerator(m.back().accelerator).value_or(""), "<Control>q");
}

TEST_F(TrayMenuTest, TutorAndPendingUpdatePlacement) {
  auto m = build_tray_entries("en", true, std::string("0.6.0"));
  std::vector<std::string> ids;
  for (const auto& e : m) ids.push_back(e.id);
  EXPECT_EQ(ids, (std::vector<std::string>{"update-open", "", "toggle-overlay", "", "pipeline-start", "pipeline-stop",
                                           "open-tutor", "", "open-settings", "quit"}));
  EXPECT_EQ(m[0].label, "Update to 0.6.0…");
  EXPECT_TRUE(lines.empty());
  EXPECT_EQ(build_tray_entries("pt-br", false, std::nullopt)[0].label, "Mostrar / esconder overlay");
}

TEST(PageLanguage, FollowsTheLocaleVariablesInTheirOrder) {
  struct Case {
    const char *lc_all, *lc_messages, *lang;
    std::optional<std::string> tag;
  };
  const Case cases[] = {
      {"", "", "es_ES.UTF-8", "es-ES"},
      {"", "", "pt_BR", "pt-BR"},
      {"", "", "de_DE.ISO-8859-15@euro", "de-DE"},
      {"", "", "en", "en"},
      {"", "", "sr_RS@latin", "sr-RS"},
      {"", "", "es_419.UTF-8", "es-419"},
      {"", "pt_PT.UTF-8", "en_US.UTF-8", "pt-PT"},
      {"fr_CA.UTF-8", "pt_PT.UTF-8", "en_US.UTF-8", "fr-CA"},
      {"", "", "", std::nullopt},
      {"", "", "C", std::nullopt},
      {"", "", "C.UTF-8", std::nullopt},
      {"", "", "POSIX", std::nullopt},
      {"C", "", "es_ES.UTF-8", std::nullopt},
      {"", "", "es_", std::nullopt},
      {"", "", "e\"s_ES", std::nullopt},
      {"", "", "es_ES/../x", std::nullopt},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(tavro::shell::page_language(c.lc_all, c.lc_messages, c.lang), c.tag)
        << c.lc_all << " | " << c.lc_messages << " | " << c.lang;
  }
}

// The drawing variables are set only where the user left them unset, and restoring takes away
// only those, so the programs started later inherit the user's own environment.
TEST(EnvDefaults, SetsWhatIsUnsetAndRestoresOnlyThat) {
  ::setenv("TAVRO_TEST_DRAW_A", "users", 1);
  ::unsetenv("TAVRO_TEST_DRAW_B");
  ::setenv("TAVRO_TEST_DRAW_C", "", 1);  // set, though empty: still the user's choice
  const EnvSetting settings[] = {{"TAVRO_TEST_DRAW_A", "1"}, {"TAVRO_TEST_DRAW_B", "2"}, {"TAVRO_TEST_DRAW_C", "3"}};
  {
    EnvDefaults env(settings);
    EXPECT_STREQ(::getenv("TAVRO_TEST_DRAW_A"), "users");
    EXPECT_STREQ(::getenv("TAVRO_TEST_DRAW_B"), "2");
    EXPECT_STREQ(::getenv("TAVRO_TEST_DRAW_C"), "");
    EXPECT_EQ(env.set_here(), std::vector<std::string>{"TAVRO_TEST_DRAW_B"});
    env.restore();
    EXPECT_EQ(::getenv("TAVRO_TEST_DRAW_B"), nullptr);
    ::setenv("TAVRO_TEST_DRAW_B", "later", 1);  // set by someone else after the restore
  }
  EXPECT_STREQ(::getenv("TAVRO_TEST_DRAW_A"), "users");
  EXPECT_STREQ(::getenv("TAVRO_TEST_DRAW_B"), "later");
  {
    ::unsetenv("TAVRO_TEST_DRAW_B");
    EnvDefaults env(settings);  // restored when it goes out of scope, as on an early return
  }
  EXPECT_EQ(::getenv("TAVRO_TEST_DRAW_B"), nullptr);
  for (const char* name : {"TAVRO_TEST_DRAW_A", "TAVRO_TEST_DRAW_C"}) ::unsetenv(name);
}

TEST(Shortcuts, TranslateToAcceleratorsOrSayWhy) {
  EXPECT_EQ(*to_accelerator("Control+Alt+KeyL"), "<Control><Alt>l");
  EXPECT_EQ(*to_accelerator("CmdOrCtrl+Shift+Digit5"), "<Control><Shift>5");
  EXPECT_EQ(to_accelerator("Hyper+KeyL").error(), "modificador desconhecido: Hyper");
  EXPECT_EQ(to_accelerator("Control+Alt+F99").error(), "tecla desconhecida: F99");
  for (const auto& s : kShortcuts) EXPECT_TRUE(to_accelerator(s.text)) << s.text;
  EXPECT_EQ(fill(kShortcuts[2].registered_line, kShortcuts[2].label), "Ctrl+Alt+T ativa Vision snip");
}

// What the GlobalShortcuts portal is asked for: the trigger in its own form, a distinct id and
// the description the desktop's dialog shows.
TEST(Shortcuts, PortalFormOfEachShortcut) {
  EXPECT_EQ(*to_portal_trigger("Control+Alt+KeyL"), "CTRL+ALT+l");
  EXPECT_EQ(*to_portal_trigger("CmdOrCtrl+Shift+Digit5"), "CTRL+SHIFT+5");
  EXPECT_EQ(*to_portal_trigger("Super+Alt+KeyR"), "LOGO+ALT+r");
  EXPECT_FALSE(to_portal_trigger("Hyper+KeyL"));
  std::set<std::string_view> ids;
  for (const auto& s : kShortcuts) {
    EXPECT_TRUE(ids.insert(portal_id(s.action)).second) << s.text;
    EXPECT_EQ(fill(s.registered_line, s.label), std::string(s.label) + " " + std::string(portal_description(s)));
  }
  EXPECT_EQ(portal_description(kShortcuts[0]), "liga/desliga o overlay");
}

TEST(TrayIcon, IsA44PixelRgbaPng) {
  const std::string png = tray_icon_png();
  ASSERT_GT(png.size(), 33u);
  EXPECT_EQ(png.substr(1, 3), "PNG");
  auto be32 = [&](size_t at) {
    return (static_cast<unsigned char>(png[at]) << 24) | (static_cast<unsigned char>(png[at + 1]) << 16) |
           (static_cast<unsigned char>(png[at + 2]) << 8) | static_cast<unsigned char>(png[at + 3]);
  };
  EXPECT_EQ(be32(16), 44u);
  EXPECT_EQ(be32(20), 44u);
  EXPECT_EQ(png[24], 8);  // bit depth
  EXPECT_EQ(png[25], 6);  // RGBA
  TempDir dir;
  ASSERT_TRUE(write_tray_icon(dir.path() / "icons"));
  EXPECT_EQ(tavro::testing::read_file(dir.path() / "icons" / "tavro-tray.png"), png);

  // Links planted at the icon's name and beside it are replaced, never written through.
  const auto outside = dir.path() / "outside";
  std::ofstream(outside) << "not yours";
  for (const char* name : {"tavro-tray.png", "tavro-tray.png.tmp"}) {
    std::filesystem::remove(dir.path() / "icons" / name);
    std::filesystem::create_symlink(outside, dir.path() / "icons" / name);
  }
  ASSERT_TRUE(write_tray_icon(dir.path() / "icons"));
  EXPECT_EQ(tavro::testing::read_file(outside), "not yours");
  EXPECT_TRUE(std::filesystem::is_regular_file(std::filesystem::symlink_status(dir.path() / "icons" / "tavro-tray.png")));
  EXPECT_EQ(tavro::testing::read_file(dir.path() / "icons" / "tavro-tray.png"), png);
}

// Laid over a dark and over a light panel, enough of the glyph stands out from the panel.
TEST(TrayIcon, StandsOutOnDarkAndLightPanels) {
  const std::string png = tray_icon_png();
  png_image image{};
  image.version = PNG_IMAGE_VERSION;
  ASSERT_TRUE(png_image_begin_read_from_memory(&image, png.data(), png.size()));
  image.format = PNG_FORMAT_RGBA;
  std::vector<unsigned char> rgba(PNG_IMAGE_SIZE(image));
  ASSERT_TRUE(png_image_finish_read(&image, nullptr, rgba.data(), 0, nullptr));
  EXPECT_EQ(rgba, tray_icon_rgba());  // the windows' icon is the same picture
  for (int panel : {0x20, 0x3a, 0xd8, 0xf2}) {
    int standing_out = 0;
    for (size_t i = 0; i < rgba.size(); i += 4) {
      const double a = rgba[i + 3] / 255.0;
      const double shade = rgba[i] * a + panel * (1 - a);  // grey glyph over a grey panel
      if (std::abs(shade - panel) >= 110) ++standing_out;
    }
    // The bars alone cover about 400 pixels; a glyph a panel swallows has next to none left.
    EXPECT_GE(standing_out, 150) << "panel grey " << panel;
  }
}

class SingleInstanceTest : public ::testing::Test {
 protected:
  TempDir dir;
  ScopedEnv runtime{"XDG_RUNTIME_DIR", dir.path().string()};
};

TEST_F(SingleInstanceTest, SecondLaunchHandsItsArgumentsToTheFirst) {
  auto first = claim_single_instance({}, "/");
  ASSERT_TRUE(first) << first.error();
  ASSERT_FALSE(first->handed_over);
  ASSERT_GE(first->listen_fd, 0);

  struct stat st{};
  ASSERT_EQ(::stat(instance_socket_path().parent_path().c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0700u);
  ASSERT_EQ(::stat(instance_socket_path().c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);

  // The second launch waits for the first one's answer, so it runs beside this stand-in.
  std::optional<Result<InstanceClaim>> second;
  std::thread launch([&] { second = claim_single_instance({"tavro://auth?token=abc", "x y"}, "/home"); });
  int client = -1;
  testing::eventually([&] {
    client = ::accept(first->listen_fd, nullptr, nullptr);
    return client >= 0;
  });
  if (client < 0) {
    launch.join();
    FAIL() << "the second launch never connected";
  }
  EXPECT_TRUE(peer_is_same_user(client));
  std::string data;
  char buf[256];
  ssize_t n;
  while ((n = ::read(client, buf, sizeof buf)) > 0) data.append(buf, n);
  const std::string taken = std::string(kHandoverTaken) + "\n";
  EXPECT_EQ(::write(client, taken.data(), taken.size()), static_cast<ssize_t>(taken.size()));
  ::close(client);
  launch.join();
  ASSERT_TRUE(*second) << (*second).error();
  EXPECT_TRUE((*second)->handed_over);
  auto h = parse_handover(data);
  ASSERT_TRUE(h);
  EXPECT_EQ(h->args, (std::vector<std::string>{"tavro://auth?token=abc", "x y"}));
  EXPECT_EQ(h->cwd, "/home");
  ::close(first->listen_fd);
}

TEST_F(SingleInstanceTest, StaleSocketIsReplacedAndUnsafeFolderRefused) {
  auto first = claim_single_instance({}, "/");
  ASSERT_TRUE(first);
  ::close(first->listen_fd);  // the first run ended without cleaning up
  auto again = claim_single_instance({}, "/");
  ASSERT_TRUE(again) << again.error();
  EXPECT_FALSE(again->handed_over);
  ::close(again->listen_fd);

  // A folder that is a link to somewhere else is refused.
  std::filesystem::remove_all(dir.path() / "tavro");
  std::filesystem::create_directory(dir.path() / "elsewhere");
  std::filesystem::create_directory_symlink(dir.path() / "elsewhere", dir.path() / "tavro");
  EXPECT_FALSE(claim_single_instance({}, "/"));
}

TEST_F(SingleInstanceTest, LiveInstanceThatDropsTheMessageKeepsItsSocket) {
  // A listener that accepts and hangs up without reading: connect succeeds, the write fails.
  auto first = claim_single_instance({}, "/");
  ASSERT_TRUE(first) << first.error();
  struct stat before{};
  ASSERT_EQ(::stat(instance_socket_path().c_str(), &before), 0);
  std::thread peer([fd = first->listen_fd] {
    pollfd p{fd, POLLIN, 0};
    if (::poll(&p, 1, 5000) == 1) ::close(::accept(fd, nullptr, nullptr));
  });
  // Far more than the socket buffer holds, so the write is still going on when the peer hangs up.
  auto second = claim_single_instance({std::string(1 << 20, 'x')}, "/");
  peer.join();
  // It reached a live instance: the launch reports the failure and never becomes a second one.
  ASSERT_TRUE(second) << second.error();
  EXPECT_FALSE(second->handed_over);
  EXPECT_EQ(second->listen_fd, -1);
  EXPECT_NE(second->refused.find("instância única: falha ao entregar os argumentos"), std::string::npos)
      << second->refused;
  struct stat after{};
  ASSERT_EQ(::stat(instance_socket_path().c_str(), &after), 0);
  EXPECT_EQ(after.st_ino, before.st_ino);
  ::close(first->listen_fd);
}

// A running instance whose main loop is frozen neither takes connections nor answers: a later
// launch waits no longer than it states, says so, and leaves the instance's socket alone,
// whether its connection was queued or the queue was already full.
TEST_F(SingleInstanceTest, AFrozenInstanceIsReportedAfterTheStatedWait) {
  auto first = claim_single_instance({}, "/");
  ASSERT_TRUE(first) << first.error();
  struct stat before{};
  ASSERT_EQ(::stat(instance_socket_path().c_str(), &before), 0);
  sockaddr_un addr{};
  addr.sun_family = AF_UNIX;
  const std::string path = instance_socket_path().string();
  std::memcpy(addr.sun_path, path.c_str(), path.size() + 1);

  std::vector<int> queued;  // connections the frozen instance never takes
  for (bool full : {false, true}) {
    SCOPED_TRACE(full ? "queue full" : "connection queued");
    while (full) {
      int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
      if (::connect(fd, reinterpret_cast<const sockaddr*>(&addr), sizeof addr) != 0) {
        ASSERT_EQ(errno, EAGAIN);
        ::close(fd);
        break;
      }
      queued.push_back(fd);
    }
    auto second = claim_single_instance({"tavro://auth?token=abc"}, "/", std::chrono::seconds(1));
    ASSERT_TRUE(second) << second.error();
    EXPECT_FALSE(second->handed_over);
    EXPECT_EQ(second->listen_fd, -1) << "never a second instance";
    EXPECT_EQ(second->refused, "instância única: a instância em execução não respondeu em 1 s");
    struct stat after{};
    ASSERT_EQ(::stat(instance_socket_path().c_str(), &after), 0);
    EXPECT_EQ(after.st_ino, before.st_ino);
  }
  for (int fd : queued) ::close(fd);
  ::close(first->listen_fd);
}

TEST(Handover, RejectsWhatIsNotAHandover) {
  EXPECT_FALSE(parse_handover(""));
  EXPECT_FALSE(parse_handover("[1]"));
  EXPECT_FALSE(parse_handover(R"({"args":[1]})"));
  EXPECT_TRUE(parse_handover(handover_message({"a"}, "/")));
  EXPECT_TRUE(parse_handover(handover_message({std::string("bad \xff byte")}, "/")));
}

}  // namespace
}  // namespace tavro::shell

namespace tavro::shell {
namespace {

TEST(DownloadTarget, TheConfiguredFolderElseDownloadsInHome) {
  const std::filesystem::path home = "/home/ana";
  const std::vector<std::pair<std::optional<std::string>, std::string>> cases = {
      {std::string("/home/ana/Baixados\n"), "/home/ana/Baixados"},
      {std::string("/home/ana\n"), "/home/ana/Downloads"},      // nothing configured
      {std::string("/home/ana/\n"), "/home/ana/Downloads"},
      {std::string(""), "/home/ana/Downloads"},
      {std::string("relative/dir"), "/home/ana/Downloads"},
      {std::nullopt, "/home/ana/Downloads"},                    // the tool is missing
  };
  for (const auto& [answer, expected] : cases) EXPECT_EQ(downloads_dir(answer, home).string(), expected) << answer.value_or("<none>");
}

TEST(DownloadTarget, NamesStayInsideTheFolderAndNeverReplaceAFile) {
  const std::vector<std::pair<std::string, std::string>> names = {
      {"tavro-sessao-7.srt", "tavro-sessao-7.srt"}, {"../../.bashrc", ".bashrc"}, {"a/b\\c.txt", "c.txt"},
      {"..", "download"},                            {"", "download"},           {"li\nne\x01.md", "line.md"},
  };
  for (const auto& [suggested, expected] : names) EXPECT_EQ(safe_download_name(suggested), expected) << suggested;

  tavro::testing::TempDir dir;
  EXPECT_EQ(free_download_path(dir.path(), "s.txt"), dir.path() / "s.txt");
  for (const char* taken : {"s.txt", "s (2).txt"}) std::ofstream(dir.path() / taken) << "x";
  EXPECT_EQ(free_download_path(dir.path(), "s.txt"), dir.path() / "s (3).txt");
  std::filesystem::create_symlink("/nonexistent", dir.path() / "n.md");  // a dangling link is taken too
  EXPECT_EQ(free_download_path(dir.path(), "n.md"), dir.path() / "n (2).md");
}

TEST(WindowPlacement, WholeOnTheWorkAreaOfItsMonitor) {
  // One 1280 x 800 screen; a laptop with a panel on top beside a monitor standing left of and
  // above it.
  const std::vector<MonitorArea> one = {{{0, 0, 1280, 800}, {}, false}};
  const std::vector<MonitorArea> two = {{{0, 0, 1366, 768}, {0, 32, 1366, 736}, true},
                                        {{-1024, -300, 1024, 768}, {-1024, -300, 1024, 768}, false}};
  const std::vector<MonitorArea> small = {{{0, 0, 1024, 600}, {0, 30, 1024, 570}, true}};
  struct Case {
    const char* name;
    const std::vector<MonitorArea>* monitors;
    WindowRequest request;
    ScreenRect expected;
  };
  const Case cases[] = {
      {"fits as asked", &one, {80, 80, 720, 180, 360, 110}, {80, 80, 720, 180}},
      {"past the right edge", &one, {820, 80, 720, 640}, {560, 80, 720, 640}},
      {"taller than the screen, no place", &one, {{}, {}, 760, 860, 420, 600}, {260, 0, 760, 800}},
      {"off every monitor", &one, {1500, -90, 380, 280}, {900, 0, 380, 280}},
      {"below the panel", &two, {820, 10, 720, 640}, {646, 32, 720, 640}},
      {"shrinks to the work area", &two, {820, 80, 720, 900, 0, 600}, {646, 32, 720, 736}},
      {"the least size gives way to a small screen", &two, {0, 0, 400, 900, 0, 800}, {0, 32, 400, 736}},
      // A window manager's frame counts: 6 px each side and a 28 px title bar.
      {"framed, past the right edge", &one, {820, 80, 720, 640, 0, 0, {6, 6, 28, 6}}, {548, 80, 720, 640}},
      {"framed, taller than the screen", &one, {{}, {}, 760, 860, 420, 600, {6, 6, 28, 6}}, {254, 0, 760, 766}},
      {"framed, least size above a small work area", &two, {0, 0, 760, 860, 420, 760, {6, 6, 28, 6}},
       {0, 32, 760, 702}},
      {"on the monitor holding its corner", &two, {-200, -250, 720, 640}, {-720, -250, 720, 640}},
      {"nearest monitor to a corner on none", &two, {-1500, 600, 300, 300}, {-1024, 168, 300, 300}},
      {"no place: centred on the primary", &two, {{}, {}, 760, 600}, {303, 100, 760, 600}},
      // Opening over a window it must stay clear of (the overlay, 80,80 720x180), it goes to the
      // side where it keeps the most of its size, as near its place as that side allows.
      {"clear of the overlay: below it", &one, {820, 80, 720, 640, 420, 240, {}, ScreenRect{80, 80, 720, 180}},
       {560, 268, 720, 532}},
      {"clear of the overlay on a small screen, framed", &small,
       {820, 80, 720, 640, 420, 240, {4, 4, 24, 4}, ScreenRect{80, 80, 720, 180}}, {296, 268, 720, 304}},
      {"clear of the overlay: to its right", &one, {600, 80, 400, 700, 300, 600, {}, ScreenRect{80, 80, 720, 180}},
       {808, 80, 400, 700}},
      {"clear of a window it does not cover", &one, {820, 300, 400, 300, 0, 0, {}, ScreenRect{80, 80, 720, 180}},
       {820, 300, 400, 300}},
      {"no side has room for its least size", &small,
       {820, 80, 720, 640, 420, 400, {}, ScreenRect{80, 80, 720, 180}}, {304, 30, 720, 570}},
  };
  for (const auto& c : cases) {
    const ScreenRect got = place_window(c.request, *c.monitors);
    EXPECT_EQ(got, c.expected) << c.name << ": " << got.x << "," << got.y << " " << got.width << "x" << got.height;
  }
  EXPECT_EQ(place_window({820, 80, 720, 640}, {}), (ScreenRect{820, 80, 720, 640})) << "no monitor known";
}

TEST(WindowPlacement, ListedMonitorsTakeTheToolkitsWorkAreas) {
  // One 2560 x 1440 screen split in two by the display server; the toolkit knows only the left
  // half, a panel along the screen's top.
  const std::vector<MonitorArea> toolkit = {{{0, 0, 1280, 1440}, {0, 30, 2560, 1410}, true}};
  const std::vector<ScreenRect> split = {{0, 0, 1280, 1440}, {1280, 0, 1280, 1440}};
  const auto merged = with_toolkit_areas(split, toolkit);
  ASSERT_EQ(merged.size(), 2u);
  EXPECT_EQ(merged[0].workarea, (ScreenRect{0, 30, 1280, 1410}));
  EXPECT_TRUE(merged[0].primary);
  EXPECT_EQ(merged[1].workarea, (ScreenRect{1280, 0, 1280, 1440})) << "a monitor the toolkit lacks keeps its bounds";
  EXPECT_FALSE(merged[1].primary);
  // The card beside a region on the right half stays on the right half.
  EXPECT_EQ(place_window({2500, 100, 380, 280}, merged), (ScreenRect{2180, 100, 380, 280}));
  EXPECT_EQ(with_toolkit_areas({}, toolkit).size(), 1u) << "no listing: the toolkit's monitors";
}

}  // namespace
}  // namespace tavro::shell
