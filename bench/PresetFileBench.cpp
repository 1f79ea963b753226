// The file commands without their dialog: a bank load (read, check, write
// into the bank, select program 0) and a bank save (write beside, sync,
// rename), and the cost the default bank adds to a new instance (effect and
// commands constructed, the default loaded). Files live in a temporary folder
// on the same file system as /tmp. Read the "_median" rows of
// --benchmark_repetitions=5.

#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <filesystem>
#include <memory>
#include <optional>
#include <string>

#include "CPresetSystemEffect.h"
#include "PresetFileCommands.h"
#include "SettingsKeys.h"
#include "SettingsStore.h"

namespace {

struct BenchEffect : CPresetSystemEffect {
  BenchEffect() : CPresetSystemEffect(nullptr) {}
  void processReplacing(float**, float**, VstInt32) override {}
};

// Answers every dialog at once with one path.
class InstantDialogs : public FileDialogs {
 public:
  explicit InstantDialogs(std::string path) : path(std::move(path)) {}
  bool start(const FileDialogRequest&) override { return running = true; }
  std::optional<FileDialogResult> poll() override {
    if (!running) return std::nullopt;
    running = false;
    return FileDialogResult{true, path};
  }
  bool busy() const override { return running; }

 private:
  std::string path;
  bool running = false;
};

struct Folder {
  Folder() {
    char pattern[] = "/tmp/quelta-bench-files-XXXXXX";
    path = std::string(mkdtemp(pattern)) + "/";
    setenv("XDG_CONFIG_HOME", (path + "config").c_str(), 1);
  }
  ~Folder() {
    std::error_code ignored;
    std::filesystem::remove_all(path, ignored);
  }
  std::string path;
};

Folder& folder() {
  static Folder shared;
  return shared;
}

void saveBankFile(const std::string& path) {
  BenchEffect effect;
  PresetFileCommands commands(effect, std::make_unique<InstantDialogs>(path));
  commands.saveBank(0);
  commands.idle();
}

void BM_BankSave(benchmark::State& state) {
  BenchEffect effect;
  PresetFileCommands commands(effect, std::make_unique<InstantDialogs>(folder().path + "save.qlb"));
  for (auto _ : state) {
    commands.saveBank(0);
    commands.idle();
  }
}
BENCHMARK(BM_BankSave)->Unit(benchmark::kMicrosecond);

void BM_BankLoad(benchmark::State& state) {
  const std::string path = folder().path + "load.qlb";
  saveBankFile(path);
  BenchEffect effect;
  PresetFileCommands commands(effect, std::make_unique<InstantDialogs>(path));
  for (auto _ : state) {
    commands.loadBank(0);
    commands.idle();
  }
}
BENCHMARK(BM_BankLoad)->Unit(benchmark::kMicrosecond);

// A new instance's preset layer and commands; argument 1: with a default bank.
void BM_NewInstance(benchmark::State& state) {
  const bool withDefault = state.range(0) != 0;
  const std::string directory = folder().path;
  saveBankFile(directory + "default.qlb");
  SettingsKey key(kSettingsKeyPath);
  if (!key.create() || !key.setString("defbankfile", withDefault ? "default.qlb" : "") ||
      !key.setString("defbankdir", withDefault ? directory : "") || !key.commit())
    state.SkipWithError("settings not writable");
  for (auto _ : state) {
    auto effect = std::make_unique<BenchEffect>();
    PresetFileCommands commands(*effect, std::make_unique<InstantDialogs>(""));
    commands.loadDefaultBank();
    benchmark::DoNotOptimize(effect->getProgramAt(0)->name());
  }
}
BENCHMARK(BM_NewInstance)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);

}  // namespace
