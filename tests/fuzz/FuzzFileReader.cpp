// One reader per build (FUZZ_BANK, FUZZ_PRESET, FUZZ_MIDI). Whatever the
// bytes, the reader must not fail unsafely, and a file it accepts must come
// back byte for byte (after the signature, which writers always write as
// "ATLQ") when its record is written again.
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "PresetFiles.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::span<const std::uint8_t> bytes(data, size);
#if defined(FUZZ_BANK)
  BankRecord record;
  const FileReadError error = readBankFile(bytes, record);
  const std::size_t length = kBankFileBytes;
  auto rewrite = [&] { return writeBankFile(record); };
#elif defined(FUZZ_PRESET)
  ProgramRecord record;
  const FileReadError error = readPresetFile(bytes, record);
  const std::size_t length = kPresetFileBytes;
  auto rewrite = [&] { return writePresetFile(record); };
#else
  MidiSettingsRecord record;
  const FileReadError error = readMidiSettingsFile(bytes, record);
  const std::size_t length = kMidiSettingsFileBytes;
  auto rewrite = [&] { return writeMidiSettingsFile(record); };
#endif
  if (error != FileReadError::None) {
    if (!fileReadErrorMessage(error)) std::abort();
    return 0;
  }
  if (size < length) std::abort();
  const std::vector<std::uint8_t> written = rewrite();
  if (written.size() != length || std::memcmp(written.data(), "ATLQ", 4) != 0) std::abort();
#if defined(FUZZ_BANK) || defined(FUZZ_PRESET)
  // A name ends at its first zero: the bytes after it are not kept.
  const std::size_t firstName = 5;
  const std::size_t records = (length - 5) / kProgramRecordBytes;
  for (std::size_t r = 0; r < records; ++r) {
    const std::uint8_t* in = data + firstName + r * kProgramRecordBytes;
    const std::uint8_t* out = written.data() + firstName + r * kProgramRecordBytes;
    const std::size_t name = strnlen(reinterpret_cast<const char*>(in), kNameFieldBytes);
    if (std::memcmp(in, out, name) != 0) std::abort();
    for (std::size_t i = name; i < static_cast<std::size_t>(kNameFieldBytes); ++i)
      if (out[i] != 0) std::abort();
    if (std::memcmp(in + kNameFieldBytes, out + kNameFieldBytes, kProgramRecordBytes - kNameFieldBytes) != 0)
      std::abort();
  }
#else
  if (std::memcmp(data + 4, written.data() + 4, length - 4) != 0) std::abort();
#endif
  return 0;
}
