/*
 * Keeps in process memory how the download of each catalogue model stands: running, failed with a
 * reason, or nothing to tell. The note functions change an entry and the queries answer copies of
 * it, all under one mutex.
 */
#include "tavro/cloud/whisper_download_record.hpp"

#include <cstdint>
#include <mutex>
#include <vector>

#include "tavro/cloud/whisper_catalog.hpp"

namespace tavro::cloud {
namespace {

struct Entry {
  WhisperDownloadRecord record;
  std::uint64_t started = 0;  // order of the last start, 0 before any
};

struct Records {
  std::mutex mutex;
  std::vector<Entry> entries;
  std::uint64_t starts = 0;
};

Records& records() {
  static Records r;
  return r;
}

// The entry of a catalogue id, made on first use; null for any other id. Caller holds the lock.
Entry* entry_for(Records& r, std::string_view id) {
  if (!whisper_model_name(id)) return nullptr;
  for (auto& e : r.entries)
    if (e.record.id == id) return &e;
  r.entries.push_back(Entry{WhisperDownloadRecord{std::string(id), false, {}}, 0});
  // Good only while the lock is held: a later push_back or clear invalidates the pointer.
  return &r.entries.back();
}

}  // namespace

void note_whisper_download_started(std::string_view id) {
  auto& r = records();
  std::lock_guard lock(r.mutex);
  if (Entry* e = entry_for(r, id)) {
    e->record.running = true;
    e->record.failure.clear();
    // Counted up before it is stored, so a started entry holds at least 1 and a restart makes it
    // the latest again.
    e->started = ++r.starts;
  }
}

void note_whisper_download_failed(std::string_view id, std::string_view reason) {
  auto& r = records();
  std::lock_guard lock(r.mutex);
  if (Entry* e = entry_for(r, id)) {
    e->record.running = false;
    // An empty reason leaves an entry the queries pass over, as after a finished download.
    e->record.failure = std::string(reason);
  }
}

void note_whisper_download_done(std::string_view id) {
  auto& r = records();
  std::lock_guard lock(r.mutex);
  if (Entry* e = entry_for(r, id)) {
    e->record.running = false;
    e->record.failure.clear();
  }
}

std::optional<WhisperDownloadRecord> whisper_download_record(std::string_view id) {
  auto& r = records();
  std::lock_guard lock(r.mutex);
  for (const auto& e : r.entries)
    if (e.record.id == id && (e.record.running || !e.record.failure.empty())) return e.record;
  return std::nullopt;
}

std::optional<WhisperDownloadRecord> awaited_whisper_download(std::string_view configured) {
  if (active_whisper_model()) return whisper_download_record(configured);
  // Runs before the lock below is taken, since it locks the same non-recursive mutex itself.
  if (auto own = whisper_download_record(configured)) return own;
  auto& r = records();
  std::lock_guard lock(r.mutex);
  const Entry* latest = nullptr;
  // With A started 1st, B 2nd and A again 3rd, A (3) wins over B (2); on a tie, as between
  // failures never started (0), the earlier entry stays.
  for (const auto& e : r.entries)
    if ((e.record.running || !e.record.failure.empty()) && (!latest || e.started > latest->started)) latest = &e;
  if (!latest) return std::nullopt;
  return latest->record;
}

void clear_whisper_download_records() {
  auto& r = records();
  std::lock_guard lock(r.mutex);
  r.entries.clear();
  r.starts = 0;
}

}  // namespace tavro::cloud
