#include "SettingsStore.h"

#include <fcntl.h>
#include <pwd.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <chrono>
#include <cstdlib>
#include <thread>

namespace {

// Anything bigger is not a settings file of ours; only its start is read.
constexpr std::size_t kMaxFileBytes = 1 << 20;
// Writers hold the lock for one small file write; waiting longer means a stuck writer.
constexpr auto kLockTimeout = std::chrono::seconds(5);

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

// Temporary file in the same folder, synced, then renamed over the old file.
bool replaceFile(const std::string& folder, const std::string& path, const std::string& data) {
  if (::access(path.c_str(), F_OK) == 0 && ::access(path.c_str(), W_OK) != 0) return false;
  std::string pattern = path + ".XXXXXX";
  const int fd = ::mkostemp(pattern.data(), O_CLOEXEC);
  if (fd < 0) return false;
  struct stat old {};
  const mode_t mode = ::stat(path.c_str(), &old) == 0 ? (old.st_mode & 07777) : 0644;
  const bool written = ::fchmod(fd, mode) == 0 && writeAll(fd, data) && ::fsync(fd) == 0;
  const bool closed = ::close(fd) == 0;
  if (!written || !closed || ::rename(pattern.c_str(), path.c_str()) != 0) {
    ::unlink(pattern.c_str());
    return false;
  }
  const int dirFd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dirFd >= 0) {
    ::fsync(dirFd);
    ::close(dirFd);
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

// Advisory lock on "<file>.lock", held for one read-modify-write.
class FileLock {
 public:
  explicit FileLock(const std::string& path) {
    fd = ::open((path + ".lock").c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOCTTY, 0644);
    if (fd < 0) return;
    const auto deadline = std::chrono::steady_clock::now() + kLockTimeout;
    while (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
      if ((errno != EWOULDBLOCK && errno != EINTR) || std::chrono::steady_clock::now() > deadline) {
        ::close(fd);
        fd = -1;
        return;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    locked = true;
  }
  ~FileLock() {
    if (fd >= 0) ::close(fd);  // closing releases the lock
  }
  FileLock(const FileLock&) = delete;
  FileLock& operator=(const FileLock&) = delete;
  bool held() const { return locked; }

 private:
  int fd = -1;
  bool locked = false;
};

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

bool SettingsKey::load(bool mustExist) {
  values.clear();
  if (file.empty()) return false;
  std::string content;
  const ReadResult result = readFile(file, content);
  if (result == ReadResult::Unreadable) return false;
  for (Section& entry : normalise(parse(content)))
    if (entry.name == section) {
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
  if (!load(true) || ::access(folder.c_str(), W_OK) != 0 || ::access(file.c_str(), W_OK) != 0) {
    values.clear();
    return false;
  }
  openMode = Mode::Write;
  return true;
}

bool SettingsKey::create() {
  close();
  if (file.empty() || !makeFolders(folder)) return false;
  {
    FileLock lock(file);
    if (!lock.held()) return false;
    std::string content;
    if (readFile(file, content) == ReadResult::Unreadable) return false;
    std::vector<Section> sections = normalise(parse(content));
    bool exists = false;
    for (const Section& entry : sections) exists = exists || entry.name == section;
    if (!exists) {
      sections.push_back({section, {}});
      if (!replaceFile(folder, file, serialize(sections))) return false;
    }
  }
  return openForWrite();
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
  FileLock lock(file);
  if (!lock.held()) return false;
  std::string content;
  if (readFile(file, content) == ReadResult::Unreadable) return false;
  std::vector<Section> sections = normalise(parse(content));
  Section* target = nullptr;
  for (Section& entry : sections)
    if (entry.name == section) target = &entry;
  if (!target) {
    sections.push_back({section, {}});
    target = &sections.back();
  }
  for (const auto& [name, value] : staged) {
    bool replaced = false;
    for (auto& entry : target->entries)
      if (entry.first == name) {
        entry.second = value;
        replaced = true;
      }
    if (!replaced) target->entries.emplace_back(name, value);
  }
  if (!replaceFile(folder, file, serialize(sections))) return false;
  values = target->entries;
  staged.clear();
  return true;
}
