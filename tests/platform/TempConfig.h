/*
 * Gives a test its own settings folder for the lifetime of one object. The constructor redirects
 * the process-wide environment variable, write() and read() exchange raw bytes with the ini file
 * below the new root, and the destructor puts the variable back before deleting the tree.
 */
#pragma once
// A throw-away configuration folder: XDG_CONFIG_HOME points at it for the
// fixture's lifetime, so tests never touch the user's settings.

#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

class TempConfig {
 public:
  TempConfig() {
    char pattern[] = "/tmp/quelta-settings-XXXXXX";
    root = mkdtemp(pattern);
    const char* old = getenv("XDG_CONFIG_HOME");
    if (old) previous = old, hadPrevious = true;
    setenv("XDG_CONFIG_HOME", root.c_str(), 1);
  }
  ~TempConfig() {
    if (hadPrevious)
      setenv("XDG_CONFIG_HOME", previous.c_str(), 1);
    else
      unsetenv("XDG_CONFIG_HOME");
    std::error_code ignored;
    // Restores owner access first, so a folder that a test made read-only can still be emptied;
    // errors are dropped.
    std::filesystem::permissions(root, std::filesystem::perms::owner_all, ignored);
    std::filesystem::remove_all(root, ignored);
  }
  TempConfig(const TempConfig&) = delete;
  TempConfig& operator=(const TempConfig&) = delete;

  std::string iniPath() const { return root + "/Vantry-audio/Quelta.ini"; }

  void write(const std::string& content) const {
    std::filesystem::create_directories(root + "/Vantry-audio");
    std::ofstream(iniPath(), std::ios::binary) << content;
  }

  std::string read() const {
    std::ifstream in(iniPath(), std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
  }

  std::string root;

 private:
  std::string previous;
  bool hadPrevious = false;
};
