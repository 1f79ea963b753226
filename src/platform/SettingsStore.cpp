#include "SettingsStore.h"

#include <fcntl.h>
#include <pthread.h>
#include <pwd.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <charconv>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <deque>
#include <memory>
#include <mutex>
#include <thread>

namespace {

// Anything bigger is not a settings file of ours; only its start is read.
constexpr std::size_t kMaxFileBytes = 1 << 20;

struct Section {
  std::string name;
  std::vector<std::pair<std::string, std::string>> entries;
};

bool isBlank(char c) { return c == ' ' || c == '\t'; }

std::string trim(const std::string& text) {
  std::size_t begin = 0, end = text.size();
  while (begin < end && isBlank(text[begin])) ++begin;
  while (end > begin && isBlank(text[end - 1])) --end;
  return text.substr(begin, end - begin);
}

bool isValidUtf8(const std::string& text) {
  const auto* bytes = reinterpret_cast<const unsigned char*>(text.data());
  const std::size_t size = text.size();
  for (std::size_t i = 0; i < size;) {
    const unsigned char lead = bytes[i];
    std::size_t length;
    std::uint32_t codePoint;
    if (lead < 0x80) {
      if (lead == 0) return false;
      ++i;
      continue;
    } else if ((lead & 0xE0) == 0xC0) {
      length = 2;
      codePoint = lead & 0x1F;
    } else if ((lead & 0xF0) == 0xE0) {
      length = 3;
      codePoint = lead & 0x0F;
    } else if ((lead & 0xF8) == 0xF0) {
      length = 4;
      codePoint = lead & 0x07;
    } else {
      return false;
    }
    if (i + length > size) return false;
    for (std::size_t k = 1; k < length; ++k) {
      if ((bytes[i + k] & 0xC0) != 0x80) return false;
      codePoint = (codePoint << 6) | (bytes[i + k] & 0x3F);
    }
    const std::uint32_t smallest = length == 2 ? 0x80 : length == 3 ? 0x800 : 0x10000;
    if (codePoint < smallest || codePoint > 0x10FFFF || (codePoint >= 0xD800 && codePoint <= 0xDFFF)) return false;
    i += length;
  }
  return true;
}

// Lines that cannot be read (not UTF-8, no '=', outside a section) are dropped.
std::vector<Section> parse(const std::string& content) {
  std::vector<Section> sections;
  std::size_t start = 0;
  while (start < content.size()) {
    std::size_t end = content.find('\n', start);
    if (end == std::string::npos) end = content.size();
    std::string line = content.substr(start, end - start);
    start = end + 1;
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (!isValidUtf8(line)) continue;
    line = trim(line);
    if (line.empty() || line[0] == ';' || line[0] == '#') continue;
    if (line[0] == '[') {
      if (line.back() != ']' || line.size() < 3) continue;
      sections.push_back({trim(line.substr(1, line.size() - 2)), {}});
      continue;
    }
    const std::size_t equals = line.find('=');
    if (equals == std::string::npos || sections.empty()) continue;
    std::string name = trim(line.substr(0, equals));
    std::string value = trim(line.substr(equals + 1));
    if (name.empty()) continue;
    if (value.size() >= 2 && value.front() == '"' && value.back() == '"') value = value.substr(1, value.size() - 2);
    sections.back().entries.emplace_back(std::move(name), std::move(value));
  }
  return sections;
}

std::string serialize(const std::vector<Section>& sections) {
  std::string out;
  for (const Section& section : sections) {
    if (section.entries.empty()) continue;
    if (!out.empty()) out += '\n';
    out += '[' + section.name + "]\n";
    for (const auto& [name, value] : section.entries) {
      const bool quote = !value.empty() && (isBlank(value.front()) || isBlank(value.back()) || value.front() == '"');
      out += name + '=' + (quote ? '"' + value + '"' : value) + '\n';
    }
  }
  return out;
}

// Merges sections of the same name (a hand-edited file may repeat one) and
// keeps the last of repeated entries.
std::vector<Section> normalise(std::vector<Section> sections) {
  std::vector<Section> merged;
  for (Section& section : sections) {
    Section* target = nullptr;
    for (Section& existing : merged)
      if (existing.name == section.name) target = &existing;
    if (!target) {
      merged.push_back({section.name, {}});
      target = &merged.back();
    }
    for (auto& entry : section.entries) {
      bool replaced = false;
      for (auto& existing : target->entries)
        if (existing.first == entry.first) {
          existing.second = entry.second;
          replaced = true;
        }
      if (!replaced) target->entries.push_back(std::move(entry));
    }
  }
  return merged;
}

enum class ReadResult { Ok, Missing, Unreadable };

// Opens without blocking (a FIFO put in the file's place must not hang us)
// and accepts only a regular file.
ReadResult readFile(const std::string& path, std::string& content) {
  content.clear();
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
  if (fd < 0) return errno == ENOENT ? ReadResult::Missing : ReadResult::Unreadable;
  struct stat info {};
  if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
    ::close(fd);
    return ReadResult::Unreadable;
  }
  char buffer[8192];
  while (content.size() < kMaxFileBytes) {
    const ssize_t got = ::read(fd, buffer, sizeof buffer);
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) {
      ::close(fd);
      return ReadResult::Unreadable;
    }
    if (got == 0) break;
    content.append(buffer, static_cast<std::size_t>(got));
  }
  if (content.size() > kMaxFileBytes) content.resize(kMaxFileBytes);
  ::close(fd);
  return ReadResult::Ok;
}

bool writeAll(int fd, const std::string& data) {
  std::size_t done = 0;
  while (done < data.size()) {
    const ssize_t wrote = ::write(fd, data.data() + done, data.size() - done);
    if (wrote < 0 && errno == EINTR) continue;
    if (wrote <= 0) return false;
    done += static_cast<std::size_t>(wrote);
  }
  return true;
}

bool makeFolders(const std::string& path) {
  for (std::size_t slash = 1; slash <= path.size(); ++slash) {
    if (slash != path.size() && path[slash] != '/') continue;
    const std::string prefix = path.substr(0, slash);
    if (::mkdir(prefix.c_str(), 0700) != 0 && errno != EEXIST) return false;
  }
  struct stat info {};
  return ::stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

std::string folderOf(const std::string& path) {
  const std::size_t slash = path.rfind('/');
  return slash == 0 ? "/" : path.substr(0, slash);
}

// The file a write must replace: the path itself, or the end of its chain of
// symbolic links (which need not exist yet). Empty when the chain is too long.
std::string resolveLinks(std::string path) {
  for (int hop = 0; hop < 40; ++hop) {
    struct stat info {};
    if (::lstat(path.c_str(), &info) != 0 || !S_ISLNK(info.st_mode)) return path;
    std::string target(static_cast<std::size_t>(info.st_size > 0 ? info.st_size : 0) + 256, '\0');
    const ssize_t length = ::readlink(path.c_str(), target.data(), target.size());
    if (length <= 0 || static_cast<std::size_t>(length) >= target.size()) return {};
    target.resize(static_cast<std::size_t>(length));
    path = target[0] == '/' ? target : folderOf(path) + '/' + target;
  }
  return {};
}

std::atomic<SettingsKey::WriteStepHook> writeStepHook{nullptr};

void reached(SettingsKey::WriteStep step) {
  if (const SettingsKey::WriteStepHook hook = writeStepHook.load(std::memory_order_relaxed)) hook(step);
}

// Exclusive flock on "<file>.lock", polled until a deadline. The lock file is
// renamed over the settings file by every write, so a lock counts only while
// its file still bears the lock name; otherwise it is taken again on the new
// lock file.
class FileLock {
 public:
  enum class State { Held, Busy, Failed };

  FileLock(const std::string& file, std::chrono::steady_clock::time_point deadline) : path(file + ".lock") {
    for (;;) {
      fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOCTTY | O_NOFOLLOW, 0644);
      if (fd < 0) {
        state = State::Failed;
        return;
      }
      while (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
        if (errno != EWOULDBLOCK && errno != EINTR) {
          release(State::Failed);
          return;
        }
        if (std::chrono::steady_clock::now() >= deadline) {
          release(State::Busy);
          return;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
      }
      struct stat held {}, named {};
      if (::fstat(fd, &held) != 0 || !S_ISREG(held.st_mode)) {
        release(State::Failed);
        return;
      }
      if (::stat(path.c_str(), &named) == 0 && held.st_dev == named.st_dev && held.st_ino == named.st_ino) {
        state = State::Held;
        return;
      }
      release(State::Busy);
      if (std::chrono::steady_clock::now() >= deadline) return;
    }
  }
  ~FileLock() {
    if (fd >= 0) ::close(fd);  // closing releases the lock
  }
  FileLock(const FileLock&) = delete;
  FileLock& operator=(const FileLock&) = delete;

  State result() const { return state; }

  // Fills the lock file with `data` and renames it over `target` (in the same
  // folder), then puts a new empty lock file in its place. The lock stays held
  // on the renamed file until this object ends; waiters that held the old
  // lock file open find it renamed and take the new one.
  bool replace(const std::string& target, const std::string& data) {
    using Step = SettingsKey::WriteStep;
    if (state != State::Held) return false;
    reached(Step::Locked);
    struct stat old {};
    const mode_t mode = ::stat(target.c_str(), &old) == 0 ? (old.st_mode & 07777) : 0644;
    if (::ftruncate(fd, 0) != 0) return false;
    reached(Step::Truncated);
    if (::fchmod(fd, mode) != 0) return false;  // before the content, which is then never more exposed
    reached(Step::ModeSet);
    const std::size_t half = data.size() / 2;
    if (!writeAll(fd, data.substr(0, half))) return false;
    reached(Step::HalfWritten);
    if (!writeAll(fd, data.substr(half))) return false;
    reached(Step::Written);
    if (::fsync(fd) != 0) return false;
    reached(Step::Synced);
    if (::rename(path.c_str(), target.c_str()) != 0) return false;
    reached(Step::Renamed);
    // The next lock file, so that one always stands beside the settings file.
    const int next = ::open(path.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC | O_NOCTTY | O_NOFOLLOW, 0644);
    if (next >= 0) ::close(next);
    const int dirFd = ::open(folderOf(target).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dirFd >= 0) {
      ::fsync(dirFd);
      ::close(dirFd);
    }
    reached(Step::FolderSynced);
    return true;
  }

 private:
  void release(State why) {
    ::close(fd);
    fd = -1;
    state = why;
  }

  std::string path;
  int fd = -1;
  State state = State::Failed;
};

using Entries = std::vector<std::pair<std::string, std::string>>;

void mergeInto(Entries& target, const Entries& staged) {
  for (const auto& [name, value] : staged) {
    bool replaced = false;
    for (auto& entry : target)
      if (entry.first == name) {
        entry.second = value;
        replaced = true;
      }
    if (!replaced) target.emplace_back(name, value);
  }
}

struct Batch {
  std::string section;
  Entries values;
};

enum class StoreResult { Stored, Busy, Failed };

// One read-modify-write of `file` applying the batches in order.
StoreResult store(const std::string& file, const std::vector<Batch>& batches,
                  std::chrono::steady_clock::time_point deadline, Entries* sectionAfter = nullptr) {
  const std::string target = resolveLinks(file);
  if (target.empty()) return StoreResult::Failed;
  if (::access(target.c_str(), F_OK) == 0 && ::access(target.c_str(), W_OK) != 0) return StoreResult::Failed;
  FileLock lock(target, deadline);
  if (lock.result() == FileLock::State::Busy) return StoreResult::Busy;
  if (lock.result() != FileLock::State::Held) return StoreResult::Failed;
  std::string content;
  if (readFile(target, content) == ReadResult::Unreadable) return StoreResult::Failed;
  std::vector<Section> sections = normalise(parse(content));
  for (const Batch& batch : batches) {
    Section* found = nullptr;
    for (Section& entry : sections)
      if (entry.name == batch.section) found = &entry;
    if (!found) {
      sections.push_back({batch.section, {}});
      found = &sections.back();
    }
    mergeInto(found->entries, batch.values);
    if (sectionAfter) *sectionAfter = found->entries;
  }
  return lock.replace(target, serialize(sections)) ? StoreResult::Stored : StoreResult::Failed;
}

// Writes that found the lock held by another process, stored in order as soon
// as it is free. One per process; its thread runs only while writes are
// pending and is joined when the module is unloaded or the process ends. A
// child made by fork() starts with an empty writer of its own (the parent's
// state, thread and all, is left alone).
class DeferredWriter {
 public:
  static DeferredWriter& instance() {
    static DeferredWriter writer;
    return writer;
  }

  // Stores the batch at once when the lock comes within `wait`, else queues
  // it; a file with writes queued queues at once. Commits of this process
  // pass here one at a time, so a queued write never lands after a later one.
  StoreResult storeOrQueue(const std::string& file, Batch batch, std::chrono::milliseconds wait, Entries& after) {
    State& s = *state.load();
    std::lock_guard<std::mutex> order(s.order);
    if (!hasPending(s, file)) {
      const StoreResult result = store(file, {batch}, std::chrono::steady_clock::now() + wait, &after);
      if (result != StoreResult::Busy) return result;
    }
    std::lock_guard<std::mutex> guard(s.mutex);
    s.queue.push_back({file, std::move(batch)});
    if (!s.running && !s.stopping) {
      if (s.worker && s.worker->joinable()) s.worker->join();
      s.running = true;
      s.worker = std::make_unique<std::thread>([&s] { run(s); });
    }
    s.changed.notify_all();
    return StoreResult::Busy;
  }

  // The finished thread is joined here too.
  bool waitUntilIdle(std::chrono::milliseconds timeout) {
    State& s = *state.load();
    std::unique_lock<std::mutex> guard(s.mutex);
    if (!s.changed.wait_for(guard, timeout, [&s] { return s.queue.empty() && !s.running; })) return false;
    std::unique_ptr<std::thread> finished = std::move(s.worker);
    guard.unlock();
    if (finished && finished->joinable()) finished->join();
    return true;
  }

  ~DeferredWriter() {
    State* s = state.load();
    {
      std::lock_guard<std::mutex> guard(s->mutex);
      s->stopping = true;
    }
    s->changed.notify_all();
    if (s->worker && s->worker->joinable()) s->worker->join();
    // One last short try for what is still queued; a lock that stays held
    // leaves it to the next store.
    const auto deadline = std::chrono::steady_clock::now() + kLastTry;
    while (!s->queue.empty()) {
      const std::string file = s->queue.front().file;
      std::vector<Batch> batches;
      for (auto it = s->queue.begin(); it != s->queue.end();)
        if (it->file == file) {
          batches.push_back(std::move(it->batch));
          it = s->queue.erase(it);
        } else {
          ++it;
        }
      store(file, batches, deadline);
    }
    delete s;
  }

 private:
  // Bounds how long a stop (module unload, process end) can take.
  static constexpr auto kRetryWait = std::chrono::milliseconds(50);
  static constexpr auto kLastTry = std::chrono::milliseconds(250);

  struct Pending {
    std::string file;
    Batch batch;
  };
  struct State {
    std::mutex order;  // held by a commit from its first look at the queue to its end
    std::mutex mutex;  // guards the rest
    std::condition_variable changed;
    std::deque<Pending> queue;
    std::unique_ptr<std::thread> worker;
    bool running = false;
    bool stopping = false;
  };

  DeferredWriter() {
    ::pthread_atfork(
        [] {
          State* s = instance().state.load();
          s->order.lock();
          s->mutex.lock();
        },
        [] {
          State* s = instance().state.load();
          s->mutex.unlock();
          s->order.unlock();
        },
                     [] {
                       State* parent = instance().state.load();
                       (void)parent->worker.release();  // not a thread of this process
                       instance().state.store(new State);
                     });
  }

  static bool hasPending(State& s, const std::string& file) {
    std::lock_guard<std::mutex> guard(s.mutex);
    for (const Pending& entry : s.queue)
      if (entry.file == file) return true;
    return false;
  }

  static void run(State& s) {
    std::unique_lock<std::mutex> guard(s.mutex);
    while (!s.queue.empty() && !s.stopping) {
      const std::string file = s.queue.front().file;
      std::vector<Batch> batches;
      for (const Pending& entry : s.queue)
        if (entry.file == file) batches.push_back(entry.batch);
      guard.unlock();
      const StoreResult result = store(file, batches, std::chrono::steady_clock::now() + kRetryWait);
      guard.lock();
      if (result == StoreResult::Busy) continue;
      // Stored, or no longer storable (the file was made unwritable): done either way.
      std::size_t done = batches.size();
      for (auto it = s.queue.begin(); it != s.queue.end() && done > 0;)
        if (it->file == file) {
          it = s.queue.erase(it);
          --done;
        } else {
          ++it;
        }
      s.changed.notify_all();
    }
    s.running = false;
    s.changed.notify_all();
  }

  std::atomic<State*> state{new State};
};

// A write replaces the link's target in its folder: both must allow it.
bool isWritable(const std::string& file) {
  const std::string target = resolveLinks(file);
  if (target.empty() || ::access(folderOf(target).c_str(), W_OK) != 0) return false;
  return ::access(target.c_str(), F_OK) != 0 || ::access(target.c_str(), W_OK) == 0;
}

bool isStorableName(const std::string& name) {
  if (name.empty() || trim(name) != name || name[0] == ';' || name[0] == '#' || name[0] == '"') return false;
  for (char c : name)
    if (c == '=' || c == '[' || c == ']' || c == '\n' || c == '\r' || c == '\0') return false;
  return isValidUtf8(name);
}

bool isStorableText(const std::string& text) {
  for (char c : text)
    if (c == '\n' || c == '\r' || c == '\0') return false;
  return isValidUtf8(text);
}

}  // namespace

SettingsKey::SettingsKey(std::string keyPath) {
  std::vector<std::string> parts;
  std::size_t start = 0;
  while (start <= keyPath.size()) {
    std::size_t slash = keyPath.find('/', start);
    if (slash == std::string::npos) slash = keyPath.size();
    parts.push_back(keyPath.substr(start, slash - start));
    start = slash + 1;
  }
  if (parts.size() < 2) return;
  for (const std::string& part : parts)
    if (part.empty() || part == "." || part == ".." || !isStorableName(part) || part.find('\\') != std::string::npos)
      return;
  const std::string base = configDirectory();
  if (base.empty()) return;
  folder = base + '/' + parts[0];
  file = folder + '/' + parts[1] + ".ini";
  section = parts[1];
  for (std::size_t i = 2; i < parts.size(); ++i) section += '/' + parts[i];
}

std::string SettingsKey::configDirectory() {
  const char* xdg = std::getenv("XDG_CONFIG_HOME");
  if (xdg && xdg[0] == '/') return xdg;
  const char* home = std::getenv("HOME");
  if (home && home[0] == '/') return std::string(home) + "/.config";
  struct passwd entry {};
  struct passwd* found = nullptr;
  char buffer[4096];
  if (::getpwuid_r(::getuid(), &entry, buffer, sizeof buffer, &found) == 0 && found && found->pw_dir &&
      found->pw_dir[0] == '/')
    return std::string(found->pw_dir) + "/.config";
  return {};
}

// A section without values reads as missing: such a key holds nothing to use.
bool SettingsKey::load(bool mustExist) {
  values.clear();
  if (file.empty()) return false;
  std::string content;
  const ReadResult result = readFile(file, content);
  if (result == ReadResult::Unreadable) return false;
  for (Section& entry : normalise(parse(content)))
    if (entry.name == section && !entry.entries.empty()) {
      values = std::move(entry.entries);
      return true;
    }
  return !mustExist;
}

bool SettingsKey::openForQuery() {
  close();
  if (!load(true)) return false;
  openMode = Mode::Query;
  return true;
}

bool SettingsKey::openForWrite() {
  close();
  if (!load(true) || !isWritable(file)) {
    values.clear();
    return false;
  }
  openMode = Mode::Write;
  return true;
}

// Nothing is written here: the section appears with the first commit of values.
bool SettingsKey::create() {
  close();
  if (file.empty() || !makeFolders(folder) || !load(false) || !isWritable(file)) {
    values.clear();
    return false;
  }
  openMode = Mode::Write;
  return true;
}

void SettingsKey::close() {
  openMode = Mode::Closed;
  values.clear();
  staged.clear();
}

std::optional<std::string> SettingsKey::getString(const std::string& name) const {
  if (openMode == Mode::Closed) return std::nullopt;
  for (auto it = values.rbegin(); it != values.rend(); ++it)
    if (it->first == name) return it->second;
  return std::nullopt;
}

std::optional<std::int32_t> SettingsKey::getInt(const std::string& name) const {
  const std::optional<std::string> text = getString(name);
  if (!text || text->empty()) return std::nullopt;
  const char* begin = text->data();
  const char* end = begin + text->size();
  if (*begin == '+') ++begin;
  std::int32_t value = 0;
  const auto [stop, error] = std::from_chars(begin, end, value, 10);
  if (error != std::errc() || stop != end || begin == end) return std::nullopt;
  return value;
}

bool SettingsKey::setString(const std::string& name, const std::string& value) {
  if (openMode != Mode::Write || !isStorableName(name) || !isStorableText(value)) return false;
  for (auto& entry : staged)
    if (entry.first == name) {
      entry.second = value;
      return true;
    }
  staged.emplace_back(name, value);
  return true;
}

bool SettingsKey::setInt(const std::string& name, std::int32_t value) {
  return setString(name, std::to_string(value));
}

bool SettingsKey::commit() {
  if (openMode != Mode::Write) return false;
  if (staged.empty()) return true;
  Entries after;
  switch (DeferredWriter::instance().storeOrQueue(file, {section, staged}, kLockWaitOnCaller, after)) {
    case StoreResult::Failed:
      return false;
    case StoreResult::Stored:
      values = std::move(after);
      break;
    case StoreResult::Busy:  // queued: this process goes on with the values
      mergeInto(values, staged);
      break;
  }
  staged.clear();
  return true;
}

bool SettingsKey::waitForDeferredWrites(std::chrono::milliseconds timeout) {
  return DeferredWriter::instance().waitUntilIdle(timeout);
}

void SettingsKey::setWriteStepHook(WriteStepHook hook) { writeStepHook.store(hook, std::memory_order_relaxed); }
