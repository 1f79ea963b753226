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
// of the whole file under an advisory lock (flock on "Product.ini.lock"
// beside it), written to a temporary file in the same folder, synced and
// renamed over the old one. Concurrent writers (instances or processes) never
// lose each other's values and a crash never leaves a half-written file.
// Readers take no lock: they always see a whole file.
//
// Threads: any thread but the audio thread (this does file input and output).

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

class SettingsKey {
 public:
  explicit SettingsKey(std::string keyPath);

  // Reads the key's values. False when the file or the section does not exist
  // or the file cannot be read.
  bool openForQuery();
  // As openForQuery, and the key must be writable; staged values start empty.
  bool openForWrite();
  // Opens for write, creating the folder, the file and the section as needed.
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
  // stored file is then unchanged.
  bool commit();

  // Where the key lives; empty when the path is malformed or no home folder
  // can be found.
  const std::string& filePath() const { return file; }
  const std::string& sectionName() const { return section; }

  // The configuration folder: $XDG_CONFIG_HOME if absolute, else $HOME/.config.
  static std::string configDirectory();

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
