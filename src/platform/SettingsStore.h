#pragma once
// The settings store: the plug-in's machine-wide configuration, kept as one
// human-readable INI file per product.
//
// A key path "Vendor/Product[/Sub...]" names the file
// $XDG_CONFIG_HOME/Vendor/Product.ini (or ~/.config/... when the variable is
// unset, empty or relative) and, within it, the section [Product[/Sub...]].
// Keys behave like registry keys: a key that does not exist cannot be opened
// for query or write, only created; a value that is missing or unreadable
// reads as missing.
//
// Writes are staged in the key and stored by commit(): one read-modify-write
// of the whole file under an advisory lock, in a single atomic replace. The
// lock file "Product.ini.lock" beside the settings file is also the vessel of
// the write: it is filled, synced and renamed over the settings file, so a
// crash at any point leaves nothing but the settings file (old or new, whole)
// and the lock file. Concurrent writers (instances or processes) never lose
// each other's values. Readers take no lock: they always see a whole file.
//
// A key comes into being with its first values: create() publishes nothing,
// and a section without values (left by an older build) reads as missing.
//
// A settings file that is a symbolic link is written through: the link's
// target is replaced in its own folder (its lock file beside it) and the link
// stays.
//
// commit() waits for the lock at most kLockWaitOnCaller. When another process
// holds it longer, the values count as stored for this process and a
// background writer stores them as soon as the lock is free, in commit order;
// later commits to the same file join the queue without waiting. When the
// module is unloaded or the process ends the writer makes one last short try
// and is joined; what it could not store by then is left to the next store
// (a missing controller map, say, is stored again by the next instance).
//
// Threads: any thread but the audio thread (this does file input and output).

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

class SettingsKey {
 public:
  explicit SettingsKey(std::string keyPath);

  // Reads the key's values. False when the file or the section does not exist,
  // the section holds no value, or the file cannot be read.
  bool openForQuery();
  // As openForQuery, and the key must be writable; staged values start empty.
  bool openForWrite();
  // Opens for write, creating the folder as needed; the file and the section
  // appear with the first commit of values. False when the key could not be
  // written.
  bool create();
  void close();
  bool isOpen() const { return openMode != Mode::Closed; }

  // Values as read when the key was opened (plus what this key committed).
  std::optional<std::string> getString(const std::string& name) const;
  // A decimal 32-bit integer; anything else reads as missing.
  std::optional<std::int32_t> getInt(const std::string& name) const;

  // Stage a value; false when the key is not open for write or the name or
  // text cannot be stored (empty name, '=', '[', ']', line breaks, zero bytes,
  // surrounding blanks in the name, text that is not UTF-8).
  bool setString(const std::string& name, const std::string& value);
  bool setInt(const std::string& name, std::int32_t value);
  // Stores every staged value. False when the file could not be written; the
  // stored file is then unchanged. True also when the write was handed to the
  // background writer because another process holds the lock.
  bool commit();

  // Where the key lives; empty when the path is malformed or no home folder
  // can be found.
  const std::string& filePath() const { return file; }
  const std::string& sectionName() const { return section; }

  // The configuration folder: $XDG_CONFIG_HOME if absolute, else $HOME/.config.
  static std::string configDirectory();

  static constexpr std::chrono::milliseconds kLockWaitOnCaller{100};

  // Waits until the background writer has stored everything handed to it
  // and its thread has ended; false when something is still pending after
  // `timeout`.
  static bool waitForDeferredWrites(std::chrono::milliseconds timeout);

  // Tests only: called right after each step of a file write, so a test can
  // end the process between any two steps. Null removes it.
  enum class WriteStep { Locked, Truncated, ModeSet, HalfWritten, Written, Synced, Renamed, FolderSynced, Count };
  using WriteStepHook = void (*)(WriteStep step);
  static void setWriteStepHook(WriteStepHook hook);

 private:
  enum class Mode { Closed, Query, Write };
  bool load(bool mustExist);

  std::string file;
  std::string folder;
  std::string section;
  Mode openMode = Mode::Closed;
  std::vector<std::pair<std::string, std::string>> values;
  std::vector<std::pair<std::string, std::string>> staged;
};
