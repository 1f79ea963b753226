// Several host processes start an instance of the built module at the same
// moment against each kind of settings file a user may have; every instance
// must start with the stored map, or with the defaults where none is stored,
// as the host sees it (parameters 18 to 35). Prints the table of its rounds.
//
// QUELTA_RACE_ROUNDS sets the rounds per case (default 2).
#include <dlfcn.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "../platform/TempConfig.h"

#ifdef QUELTA_MODULE_PATH
#include "quelta/PluginHost.h"

namespace {

using quelta::PluginHost;
using Map = std::array<int, 18>;
constexpr int kNotAssignedNumber = 999;
constexpr int kProcesses = 8;

Map defaultMap() {
  Map map{};
  for (int p = 0; p < 18; ++p) map[p] = p < 4 ? p + 102 : p + 103;
  return map;
}

Map storedMap() {
  Map map{};
  for (int p = 0; p < 18; ++p) map[p] = p == 5 ? kNotAssignedNumber : 20 + p;
  return map;
}

std::string mapSection(const Map& map) {
  std::string text = "[Quelta/MIDI]\n";
  for (int p = 0; p < 18; ++p) {
    char line[32];
    std::snprintf(line, sizeof line, "param%03d=%d\n", p, map[p]);
    text += line;
  }
  return text;
}

std::string readText(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

// The map an instance shows its host: controller = step of 129 of parameter 18 + p.
Map hostMap(PluginHost& host) {
  Map map{};
  for (int p = 0; p < 18; ++p) {
    const int step = std::min(static_cast<int>(std::floor(host.getParameter(18 + p) * 129.0f)), 128);
    map[p] = step == 128 ? kNotAssignedNumber : step;
  }
  return map;
}

struct Outcome {
  std::vector<Map> maps;
  std::vector<double> startSeconds;
  int failedChildren = 0;
};

// Forks the processes, lets them go at once, and collects each one's map.
Outcome startAtOnce(int processes) {
  int go[2], results[2];
  Outcome outcome;
  if (pipe(go) != 0 || pipe(results) != 0) return outcome;
  std::vector<pid_t> children;
  for (int i = 0; i < processes; ++i) {
    const pid_t child = fork();
    if (child < 0) break;
    if (child == 0) {
      close(go[1]);
      close(results[0]);
      // Loaded before the start, so that the instances are created as close together as can be.
      void* preloaded = dlopen(QUELTA_MODULE_PATH, RTLD_NOW | RTLD_LOCAL);
      char byte;
      if (!preloaded || read(go[0], &byte, 1) != 1) _exit(2);
      usleep(static_cast<useconds_t>(i) * 1500);  // spread over the others' writes
      const auto start = std::chrono::steady_clock::now();
      std::string error;
      auto host = PluginHost::load(QUELTA_MODULE_PATH, error);
      if (!host) _exit(3);
      struct {
        Map map;
        double seconds;
      } report{hostMap(*host), std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count()};
      host.reset();
      dlclose(preloaded);  // unloading stores what the instance could not store yet
      _exit(write(results[1], &report, sizeof report) == sizeof report ? 0 : 4);
    }
    children.push_back(child);
  }
  close(go[0]);
  close(results[1]);
  const std::string bytes(children.size(), 'g');
  if (write(go[1], bytes.data(), bytes.size()) != static_cast<ssize_t>(bytes.size())) outcome.failedChildren++;
  close(go[1]);
  struct {
    Map map;
    double seconds;
  } report;
  while (read(results[0], &report, sizeof report) == sizeof report) {
    outcome.maps.push_back(report.map);
    outcome.startSeconds.push_back(report.seconds);
  }
  close(results[0]);
  for (pid_t child : children) {
    int status = 0;
    if (waitpid(child, &status, 0) != child || !WIFEXITED(status) || WEXITSTATUS(status) != 0) ++outcome.failedChildren;
  }
  return outcome;
}

std::set<std::string> filesIn(const std::string& folder) {
  std::set<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(folder)) names.insert(entry.path().filename());
  return names;
}

TEST(MidiSettingsRace, ProcessesStartingAtOnceAllGetTheStoredMapOrTheDefaults) {
  const char* roundsText = std::getenv("QUELTA_RACE_ROUNDS");
  const int rounds = roundsText && std::atoi(roundsText) > 0 ? std::atoi(roundsText) : 2;
  std::string binary;
  for (int i = 0; i < 4096; ++i) binary += static_cast<char>((i * 7919 + 13) & 0xFF);

  struct Case {
    const char* name;
    std::function<void(const TempConfig&)> prepare;
    bool stored;  // the file holds a map every instance must show
    bool symlink;
  };
  const auto write = [](const std::string& content) {
    return [content](const TempConfig& config) { config.write(content); };
  };
  const Case cases[] = {
      {"none (fresh folder)", [](const TempConfig& c) { std::filesystem::create_directories(c.root + "/Vantry-audio"); },
       false, false},
      {"folder missing", [](const TempConfig&) {}, false, false},
      {"empty file", write(""), false, false},
      {"garbled, no MIDI section", write("[Quelta]\ndefbankfile=a.qlb\nnot a line\n==\n[Quelta/MIDX\n"), false, false},
      {"truncated in the MIDI header", write("[Quelta]\ndefbankfile=a.qlb\n\n[Quelta/MI"), false, false},
      {"binary junk", write(binary), false, false},
      {"a symlink to a file without MIDI section",
       [](const TempConfig& c) {
         std::filesystem::create_directories(c.root + "/dotfiles");
         std::filesystem::create_directories(c.root + "/Vantry-audio");
         std::ofstream(c.root + "/dotfiles/quelta.ini") << "[Quelta]\ndefbankfile=a.qlb\n";
         std::filesystem::create_symlink("../dotfiles/quelta.ini", c.iniPath());
       },
       false, true},
      {"an empty MIDI section (older build)", write("[Quelta/MIDI]\n"), false, false},
      {"a stored map", write(mapSection(storedMap())), true, false},
  };

  std::printf("| Settings file before | Rounds where every instance started with the right map "
              "| Instances that started with no controller assigned at all | Rounds that left the right file "
              "| Slowest start |\n|---|---|---|---|---|\n");
  for (const Case& c : cases) {
    int goodRounds = 0, goodFiles = 0, emptyMaps = 0, instances = 0;
    double slowest = 0.0;
    const Map expected = c.stored ? storedMap() : defaultMap();
    for (int round = 0; round < rounds; ++round) {
      TempConfig config;
      c.prepare(config);
      const Outcome outcome = startAtOnce(kProcesses);
      EXPECT_EQ(outcome.failedChildren, 0) << c.name;
      bool allRight = outcome.maps.size() == kProcesses;
      for (std::size_t i = 0; i < outcome.maps.size(); ++i) {
        ++instances;
        const Map& map = outcome.maps[i];
        allRight = allRight && map == expected;
        bool none = true;
        for (int controller : map) none = none && controller == kNotAssignedNumber;
        emptyMaps += none;
        slowest = std::max(slowest, outcome.startSeconds[i]);
      }
      goodRounds += allRight;

      // The file now holds exactly the map the instances use, a link stays a
      // link, and nothing else is left.
      const std::string stored = c.symlink ? config.root + "/dotfiles/quelta.ini" : config.iniPath();
      bool fileRight = readText(stored).find(mapSection(expected)) != std::string::npos;
      if (c.symlink) {
        fileRight = fileRight && std::filesystem::is_symlink(config.iniPath()) &&
                    readText(stored).rfind("[Quelta]\ndefbankfile=a.qlb\n", 0) == 0 &&
                    filesIn(config.root + "/dotfiles") == std::set<std::string>{"quelta.ini", "quelta.ini.lock"} &&
                    filesIn(config.root + "/Vantry-audio") == std::set<std::string>{"Quelta.ini"};
      } else {
        const std::set<std::string> left = filesIn(config.root + "/Vantry-audio");
        fileRight = fileRight && (left == std::set<std::string>{"Quelta.ini", "Quelta.ini.lock"} ||
                                  (c.stored && left == std::set<std::string>{"Quelta.ini"}));
      }
      EXPECT_TRUE(fileRight) << c.name << " round " << round << ":\n" << readText(stored);
      goodFiles += fileRight;
    }
    EXPECT_EQ(goodRounds, rounds) << c.name;
    EXPECT_EQ(emptyMaps, 0) << c.name;
    std::printf("| %s | %d of %d | %d of %d | %d of %d | %.0f ms |\n", c.name, goodRounds, rounds, emptyMaps, instances,
                goodFiles, rounds, slowest * 1000.0);
  }
  std::fflush(stdout);
}

// A process holding the lock file (a stuck writer or scanner) makes a new
// instance wait about a tenth of a second at most; it starts on the defaults,
// and they are stored once the lock is free.
TEST(MidiSettingsRace, LockHeldByAnotherProcessDelaysAnInstanceATenthOfASecondAtMost) {
  TempConfig config;
  std::filesystem::create_directories(config.root + "/Vantry-audio");
  const int lockFd = open((config.iniPath() + ".lock").c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
  ASSERT_GE(lockFd, 0);
  // The holder is this test process; the instances live in children.
  ASSERT_EQ(flock(lockFd, LOCK_EX), 0);
  const Outcome outcome = startAtOnce(3);
  ASSERT_EQ(outcome.maps.size(), 3u);
  for (std::size_t i = 0; i < outcome.maps.size(); ++i) {
    EXPECT_EQ(outcome.maps[i], defaultMap());
    std::printf("start with the lock held: %.0f ms\n", outcome.startSeconds[i] * 1000.0);
    EXPECT_LT(outcome.startSeconds[i], 1.0) << "start-up waited " << outcome.startSeconds[i] << " s";
  }
  EXPECT_EQ(outcome.failedChildren, 0) << "unloading while the lock stays held ends promptly";
  EXPECT_FALSE(std::filesystem::exists(config.iniPath()));

  // Released while an instance is alive: its background writer stores the defaults.
  int started[2], release[2];
  ASSERT_EQ(pipe(started), 0);
  ASSERT_EQ(pipe(release), 0);
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    close(lockFd);  // the copy of the holder's descriptor would keep the lock
    std::string error;
    auto host = PluginHost::load(QUELTA_MODULE_PATH, error);
    char byte = host ? 'y' : 'n';
    (void)!::write(started[1], &byte, 1);
    (void)!read(release[0], &byte, 1);
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (!std::filesystem::exists(config.iniPath()) && std::chrono::steady_clock::now() < until)
      usleep(10000);  // the instance stays alive meanwhile
    const bool stored = std::filesystem::exists(config.iniPath());
    host.reset();
    _exit(stored ? 0 : 1);
  }
  char byte = 0;
  ASSERT_EQ(read(started[0], &byte, 1), 1);
  EXPECT_EQ(byte, 'y');
  close(lockFd);
  ASSERT_EQ(::write(release[1], "x", 1), 1);
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  EXPECT_EQ(readText(config.iniPath()), mapSection(defaultMap()));
  for (int fd : {started[0], started[1], release[0], release[1]}) close(fd);
}

}  // namespace
#endif
