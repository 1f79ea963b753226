/*
 * Converts between byte buffers and records and does no file access itself. Each reader checks the
 * header, then that the buffer holds all its records, and only then copies, so an error leaves the
 * output untouched and the copying helpers need no bounds checks. Numbers are assembled and split
 * byte by byte, which keeps the layout independent of the machine's byte order.
 */
#include "PresetFiles.h"

#include <bit>
#include <cstring>

namespace {

constexpr std::uint8_t kSignature[4] = {'A', 'T', 'L', 'Q'};
constexpr std::uint8_t kReversedSignature[4] = {'Q', 'L', 'T', 'A'};

// The size is tested first so that memcmp does not read past a short or empty buffer.
bool hasSignature(std::span<const std::uint8_t> bytes, const std::uint8_t (&signature)[4]) {
  return bytes.size() >= 4 && std::memcmp(bytes.data(), signature, 4) == 0;
}

// Signature and type byte; the bank and preset readers also take "QLTA".
FileReadError checkHeader(std::span<const std::uint8_t> bytes, bool acceptReversed, std::uint8_t type,
                          FileReadError wrongType) {
  if (!hasSignature(bytes, kSignature) && !(acceptReversed && hasSignature(bytes, kReversedSignature)))
    return FileReadError::InvalidFormat;
  // A file of just the four signature bytes would pass the test above; this one makes reading
  // bytes[4] valid.
  if (bytes.size() < 5) return FileReadError::InvalidFormat;
  if (bytes[4] != type) return wrongType;
  return FileReadError::None;
}

// The bytes 01 02 00 00 give 1 + 2 * 256 = 513. Each byte is widened to unsigned 32 bits before
// its shift, so a top byte of 0x80 or more does not overflow a signed int.
std::uint32_t readWord(const std::uint8_t* at) {
  return std::uint32_t{at[0]} | std::uint32_t{at[1]} << 8 | std::uint32_t{at[2]} << 16 | std::uint32_t{at[3]} << 24;
}

void writeWord(std::vector<std::uint8_t>& out, std::uint32_t word) {
  for (int shift = 0; shift < 32; shift += 8) out.push_back(static_cast<std::uint8_t>(word >> shift));
}

// The caller must have checked that a whole record lies at this address. The array is one byte
// longer than the field and is zeroed first, so a name filling all 24 bytes still ends in a zero.
void readProgram(const std::uint8_t* at, ProgramRecord& out) {
  out.name.fill('\0');
  std::memcpy(out.name.data(), at, kNameFieldBytes);
  for (int p = 0; p < kNumSoundParams; ++p)
    out.values[p] = std::bit_cast<float>(readWord(at + kNameFieldBytes + 4 * p));
}

void writeProgram(std::vector<std::uint8_t>& out, const ProgramRecord& program) {
  // Bytes after the terminator are written as zeros, so leftovers in the array stay out of the
  // file: "Bass" becomes 4 characters and 20 zeros.
  const std::size_t length = strnlen(program.name.data(), kNameFieldBytes);
  for (std::size_t i = 0; i < static_cast<std::size_t>(kNameFieldBytes); ++i)
    out.push_back(i < length ? static_cast<std::uint8_t>(program.name[i]) : 0);
  for (const float value : program.values) writeWord(out, std::bit_cast<std::uint32_t>(value));
}

void writeHeader(std::vector<std::uint8_t>& out, std::uint8_t type) {
  out.insert(out.end(), std::begin(kSignature), std::end(kSignature));
  out.push_back(type);
}

}  // namespace

FileReadError readBankFile(std::span<const std::uint8_t> bytes, BankRecord& out) {
  if (const auto error = checkHeader(bytes, true, kBankType, FileReadError::NotBank); error != FileReadError::None)
    return error;
  if (bytes.size() < kBankFileBytes) return FileReadError::InvalidFormat;
  // Records follow the 5-byte header without gaps: program 0 starts at byte 5, program 1 at 5 + 96
  // = 101.
  for (int i = 0; i < kNumPrograms; ++i) readProgram(bytes.data() + 5 + kProgramRecordBytes * i, out.programs[i]);
  return FileReadError::None;
}

FileReadError readPresetFile(std::span<const std::uint8_t> bytes, ProgramRecord& out) {
  if (const auto error = checkHeader(bytes, true, kPresetType, FileReadError::NotPreset);
      error != FileReadError::None)
    return error;
  if (bytes.size() < kPresetFileBytes) return FileReadError::InvalidFormat;
  readProgram(bytes.data() + 5, out);
  return FileReadError::None;
}

FileReadError readMidiSettingsFile(std::span<const std::uint8_t> bytes, MidiSettingsRecord& out) {
  if (const auto error = checkHeader(bytes, false, kMidiSettingsType, FileReadError::NotMidiSettings);
      error != FileReadError::None)
    return error;
  if (bytes.size() < kMidiSettingsFileBytes) return FileReadError::InvalidFormat;
  // The cast keeps the bit pattern, so FF FF FF FF reads as -1, the reverse of the cast in
  // writeMidiSettingsFile.
  for (int p = 0; p < kNumSoundParams; ++p)
    out.controllers[p] = static_cast<std::int32_t>(readWord(bytes.data() + 5 + 4 * p));
  return FileReadError::None;
}

std::vector<std::uint8_t> writeBankFile(const BankRecord& bank) {
  std::vector<std::uint8_t> out;
  out.reserve(kBankFileBytes);
  writeHeader(out, kBankType);
  for (const auto& program : bank.programs) writeProgram(out, program);
  return out;
}

std::vector<std::uint8_t> writePresetFile(const ProgramRecord& program) {
  std::vector<std::uint8_t> out;
  out.reserve(kPresetFileBytes);
  writeHeader(out, kPresetType);
  writeProgram(out, program);
  return out;
}

std::vector<std::uint8_t> writeMidiSettingsFile(const MidiSettingsRecord& settings) {
  std::vector<std::uint8_t> out;
  out.reserve(kMidiSettingsFileBytes);
  writeHeader(out, kMidiSettingsType);
  for (const std::int32_t controller : settings.controllers) writeWord(out, static_cast<std::uint32_t>(controller));
  return out;
}

const char* fileReadErrorMessage(FileReadError error) {
  switch (error) {
    case FileReadError::None: return nullptr;
    case FileReadError::InvalidFormat: return "Invalid file format!";
    case FileReadError::NotBank: return "Not a bank file!";
    case FileReadError::NotPreset: return "Not a preset file!";
    case FileReadError::NotMidiSettings: return "Not a midi settings file!";
  }
  // Reached only by a value outside the enumeration; with no default case, compilers can warn when
  // a new error lacks a message.
  return nullptr;
}
