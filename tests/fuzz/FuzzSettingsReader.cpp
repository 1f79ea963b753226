// The settings store's reader on any file content: the plug-in reads the
// default bank and the controller map from it at every start.
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "SettingsStore.h"

namespace {
// Kept at file level because the exit handler takes no arguments.
std::string root, iniPath;

// Works from the inside out, since rmdir removes only empty folders.
void removeFolder() {
  ::unlink(iniPath.c_str());
  ::rmdir((root + "/Vantry-audio").c_str());
  ::rmdir(root.c_str());
}
}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  // A writable array, because mkdtemp replaces the X characters in place.
  char pattern[] = "/tmp/quelta-fuzz-settings-XXXXXX";
  root = mkdtemp(pattern);
  std::atexit(removeFolder);
  // Set before any key is opened, so the store looks in the temporary folder and not in the user's
  // own settings.
  setenv("XDG_CONFIG_HOME", root.c_str(), 1);
  const std::string folder = root + "/Vantry-audio";
  if (::mkdir(folder.c_str(), 0700) != 0) std::abort();
  iniPath = folder + "/Quelta.ini";
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  // Opening with "wb" empties the file, so nothing of a longer earlier input remains.
  FILE* file = std::fopen(iniPath.c_str(), "wb");
  if (!file) std::abort();
  std::fwrite(data, 1, size, file);
  std::fclose(file);
  for (const char* path : {"Vantry-audio/Quelta", "Vantry-audio/Quelta/MIDI"}) {
    SettingsKey key(path);
    if (!key.openForQuery()) continue;
    for (const char* name : {"defbankfile", "defbankdir", "param000", "param017", ""}) {
      // A value comes from a single line, so a newline inside it means the reader ran past the
      // line's end.
      if (const auto text = key.getString(name); text && text->find('\n') != std::string::npos) std::abort();
      (void)key.getInt(name);
    }
  }
  return 0;
}
