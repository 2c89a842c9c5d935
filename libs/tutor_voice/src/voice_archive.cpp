/*
 * Reads named entries of a zip archive whole into memory, with their size capped and their
 * checksum tested. VoiceArchive::open checks the path, opens the archive read-only and settles who
 * decompresses zstd entries. read then looks up the entry and its recorded sizes, and either lets
 * libzip decompress it through read_all or fetches the compressed bytes the same way and passes
 * them to decode_zstd. The first field of EntryError is true when the name was not found and false
 * for other failures.
 */
#include "tavro/tutor_voice/voice_archive.hpp"

#include <zip.h>
#include <zlib.h>
#include <zstd.h>

#include "tavro/core/regular_file.hpp"

namespace tavro::tutor_voice {
namespace {

// A voice array is about half a MiB (510 rows of 256 floats); a claim past this is a damaged
// or hostile archive, which could otherwise inflate a few compressed bytes into a huge array.
constexpr zip_uint64_t kMaxEntryBytes = kMaxVoiceEntryBytes;

std::string zip_error_text(zip_error_t* e) { return zip_error_strerror(e); }

struct ZipFileCloser {
  void operator()(zip_file_t* f) const { zip_fclose(f); }
};

// Allocates the full expected size up front, so the caller must have capped it. zip_fread may
// return less than asked, hence the loop.
Result<std::string, EntryError> read_all(zip_file_t* f, zip_uint64_t expected) {
  std::string out;
  out.resize(static_cast<std::size_t>(expected));
  zip_uint64_t have = 0;
  while (have < expected) {
    const zip_int64_t n = zip_fread(f, out.data() + have, expected - have);
    if (n < 0) return fail(EntryError{false, zip_error_text(zip_file_get_error(f))});
    if (n == 0) return fail(EntryError{false, "entry ends after " + std::to_string(have) + " of " + std::to_string(expected) + " bytes"});
    have += static_cast<zip_uint64_t>(n);
  }
  // libzip tests the entry's checksum on the read that finds its end: make that read.
  char extra = 0;
  const zip_int64_t tail = zip_fread(f, &extra, 1);
  if (tail < 0) return fail(EntryError{false, zip_error_text(zip_file_get_error(f))});
  if (tail > 0) return fail(EntryError{false, "entry is longer than its recorded size"});
  return out;
}

Result<std::string, EntryError> decode_zstd(std::string_view raw, zip_uint64_t expected) {
  std::unique_ptr<ZSTD_DCtx, std::size_t (*)(ZSTD_DCtx*)> ctx(ZSTD_createDCtx(), &ZSTD_freeDCtx);
  if (!ctx) return fail(EntryError{false, "zstd: out of memory"});
  std::string out;
  out.resize(static_cast<std::size_t>(expected));
  ZSTD_inBuffer in{raw.data(), raw.size(), 0};
  ZSTD_outBuffer dst{out.data(), out.size(), 0};
  // Starts non-zero so that empty input, which skips the loop, is reported as truncated even when
  // the expected size is 0.
  std::size_t rc = 1;
  while (in.pos < in.size) {
    rc = ZSTD_decompressStream(ctx.get(), &dst, &in);
    if (ZSTD_isError(rc)) return fail(EntryError{false, std::string("zstd: ") + ZSTD_getErrorName(rc)});
    // The output can be full before the input is used up, for instance when a frame checksum is
    // still to be read. A one-byte probe lets the decoder finish, and any byte landing in it means
    // the entry is too long.
    if (dst.pos == dst.size && in.pos < in.size) {
      // More output than the directory announced: only an empty remainder may follow.
      char probe = 0;
      ZSTD_outBuffer extra{&probe, 1, 0};
      rc = ZSTD_decompressStream(ctx.get(), &extra, &in);
      if (ZSTD_isError(rc) || extra.pos != 0) return fail(EntryError{false, "zstd: entry is longer than its recorded size"});
    }
  }
  // A return code of 0 means the frame was fully decoded and flushed. The size is tested as well,
  // because a complete frame can still hold less than the directory announced.
  if (rc != 0 || dst.pos != expected) return fail(EntryError{false, "zstd: entry is truncated"});
  return out;
}

}  // namespace

// Owns the libzip handle. Moving an archive leaves it without an Impl, so a moved-from archive may
// only be destroyed or assigned to.
struct VoiceArchive::Impl {
  zip_t* zip = nullptr;
  bool own_zstd = false;
  ~Impl() {
    if (zip) zip_discard(zip);  // read-only: nothing to write back
  }
};

VoiceArchive::VoiceArchive(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}
VoiceArchive::VoiceArchive(VoiceArchive&&) noexcept = default;
VoiceArchive& VoiceArchive::operator=(VoiceArchive&&) noexcept = default;
VoiceArchive::~VoiceArchive() = default;

Result<VoiceArchive> VoiceArchive::open(const std::filesystem::path& path, bool own_zstd) {
  // A FIFO would hold the opener until someone writes to it, a device would never end.
  if (auto regular = RegularFile::open(path); !regular) return fail(std::move(regular).error());
  int code = 0;
  zip_t* z = zip_open(path.c_str(), ZIP_RDONLY, &code);
  if (!z) {
    zip_error_t e;
    zip_error_init_with_code(&e, code);
    // The text is copied out before zip_error_fini, which releases the string held by the error.
    std::string text = zip_error_text(&e);
    zip_error_fini(&e);
    return fail(std::move(text));
  }
  auto impl = std::make_unique<Impl>();
  impl->zip = z;
  // Decoding here is used when the caller asks for it, and also when this libzip was built without
  // zstd decompression, whatever the caller asked.
  impl->own_zstd = own_zstd || !zip_compression_method_supported(ZIP_CM_ZSTD, 0);
  return VoiceArchive(std::move(impl));
}

std::uint64_t VoiceArchive::entries() const {
  const zip_int64_t n = zip_get_num_entries(impl_->zip, 0);
  return n < 0 ? 0 : static_cast<std::uint64_t>(n);
}

Result<std::string, EntryError> VoiceArchive::read(std::string_view name) const {
  // zip_name_locate needs a terminated string, which a string_view does not promise.
  const std::string key(name);
  const zip_int64_t index = zip_name_locate(impl_->zip, key.c_str(), 0);
  if (index < 0) return fail(EntryError{true, "no entry '" + key + "'"});
  const auto at = static_cast<zip_uint64_t>(index);
  zip_stat_t st;
  zip_stat_init(&st);
  if (zip_stat_index(impl_->zip, at, 0, &st) != 0) return fail(EntryError{false, zip_error_text(zip_get_error(impl_->zip))});
  // Tested before any buffer is sized from it, since the value is only what the archive claims.
  if (!(st.valid & ZIP_STAT_SIZE) || st.size > kMaxEntryBytes) {
    return fail(EntryError{false, "entry '" + key + "' has an implausible size"});
  }
  const bool zstd = (st.valid & ZIP_STAT_COMP_METHOD) && st.comp_method == ZIP_CM_ZSTD;
  const bool raw = zstd && impl_->own_zstd;
  // The compressed size needs the same cap, because read_all allocates that much for the raw
  // bytes.
  if (raw && (!(st.valid & ZIP_STAT_COMP_SIZE) || st.comp_size > kMaxEntryBytes)) {
    return fail(EntryError{false, "entry '" + key + "' has an implausible size"});
  }
  // ZIP_FL_COMPRESSED makes libzip hand over the stored bytes without decompressing them.
  std::unique_ptr<zip_file_t, ZipFileCloser> f(zip_fopen_index(impl_->zip, at, raw ? ZIP_FL_COMPRESSED : 0));
  if (!f) return fail(EntryError{false, zip_error_text(zip_get_error(impl_->zip))});
  if (!raw) return read_all(f.get(), st.size);
  auto compressed = read_all(f.get(), st.comp_size);
  if (!compressed) return fail(std::move(compressed).error());
  auto plain = decode_zstd(*compressed, st.size);
  if (!plain) return plain;
  // Read raw, the entry skips libzip's own checksum test: do it here.
  if (st.valid & ZIP_STAT_CRC) {
    uLong crc = crc32(0L, Z_NULL, 0);
    // crc32 takes its length as a uInt, so the data goes in pieces of at most 1 GiB, each
    // continuing from the previous value.
    for (std::size_t at = 0; at < plain->size(); at += 1u << 30) {
      const std::size_t n = std::min<std::size_t>(plain->size() - at, 1u << 30);
      crc = crc32(crc, reinterpret_cast<const Bytef*>(plain->data() + at), static_cast<uInt>(n));
    }
    if (crc != st.crc) return fail(EntryError{false, "entry '" + key + "' fails its checksum"});
  }
  return plain;
}

}  // namespace tavro::tutor_voice
