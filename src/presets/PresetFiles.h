#pragma once
// The bank (.qlb, 1637 bytes), preset (.qlp, 101 bytes) and MIDI-settings
// (.qlm, 77 bytes) file formats, as plain conversions between bytes and
// records. Every file is a signature "ATLQ" (the code "QLTA" stored least
// significant byte first), a type byte and fixed-size records; numbers are
// little-endian. Readers ignore bytes after the last record.

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "FactoryBank.h"

inline constexpr int kNameFieldBytes = 24;
inline constexpr std::size_t kProgramRecordBytes = kNameFieldBytes + 4 * kNumSoundParams;  // 96
inline constexpr std::size_t kBankFileBytes = 5 + kNumPrograms * kProgramRecordBytes;      // 1637
inline constexpr std::size_t kPresetFileBytes = 5 + kProgramRecordBytes;                   // 101
inline constexpr std::size_t kMidiSettingsFileBytes = 5 + 4 * kNumSoundParams;             // 77

inline constexpr std::uint8_t kBankType = 0x37;
inline constexpr std::uint8_t kPresetType = 0x21;
inline constexpr std::uint8_t kMidiSettingsType = 0x0B;

// A name field holds 8-bit text as it was written (no encoding is assumed):
// up to 24 bytes, zero-filled; a 24-byte name has no terminator.
struct ProgramRecord {
  std::array<char, kNameFieldBytes + 1> name{};  // always zero-terminated
  std::array<float, kNumSoundParams> values{};
};

struct BankRecord {
  std::array<ProgramRecord, kNumPrograms> programs{};
};

struct MidiSettingsRecord {
  std::array<std::int32_t, kNumSoundParams> controllers{};
};

enum class FileReadError { None, InvalidFormat, NotBank, NotPreset, NotMidiSettings };

// The checks in order: signature, type byte, then the records. A file that
// ends before its last record is an InvalidFormat and yields nothing.
FileReadError readBankFile(std::span<const std::uint8_t> bytes, BankRecord& out);
FileReadError readPresetFile(std::span<const std::uint8_t> bytes, ProgramRecord& out);
FileReadError readMidiSettingsFile(std::span<const std::uint8_t> bytes, MidiSettingsRecord& out);

std::vector<std::uint8_t> writeBankFile(const BankRecord& bank);
std::vector<std::uint8_t> writePresetFile(const ProgramRecord& program);
std::vector<std::uint8_t> writeMidiSettingsFile(const MidiSettingsRecord& settings);

// The user's message for a read error ("Invalid file format!", ...); null for None.
const char* fileReadErrorMessage(FileReadError error);
