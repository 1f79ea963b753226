/*
 * Checks the readers and writers of bank, preset and midi settings files purely in memory. The
 * helpers assemble files byte by byte without using the writers under test, so an error shared by
 * a reader and its writer cannot cancel out. The tests then cover which error a faulty file gives,
 * that a failed bank read leaves the record untouched, and that reading and writing back
 * reproduces the same bytes, including full-length names and non-finite values.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "PresetFiles.h"

namespace {

using Bytes = std::vector<std::uint8_t>;

// Emits the least significant byte first, independent of the machine: 999, or 0x3E7, becomes E7 03
// 00 00.
void putWord(Bytes& out, std::uint32_t word) {
  for (int shift = 0; shift < 32; shift += 8) out.push_back(static_cast<std::uint8_t>(word >> shift));
}

// Goes through the bit pattern, so no rounding or conversion takes place on the way into the file.
void putFloat(Bytes& out, float value) {
  std::uint32_t word;
  std::memcpy(&word, &value, 4);
  putWord(out, word);
}

// A file as another writer would make it: signature, type, then records.
Bytes header(const char* signature, std::uint8_t type) {
  // Copies exactly four characters, so the signature must have at least four; the literal's
  // terminating zero is left out.
  Bytes out(signature, signature + 4);
  out.push_back(type);
  return out;
}

// Appends one 96-byte record: a 24-byte name padded with zeros and 18 values. strnlen caps the
// copy at 24, so a longer name is cut and one of exactly 24 has no zero in the field.
void putProgram(Bytes& out, const char* name, float firstValue) {
  char field[24] = {};
  std::memcpy(field, name, strnlen(name, 24));
  out.insert(out.end(), field, field + 24);
  // Values rise by 0.01 per parameter, so a reader that mixes up neighbouring parameters gives a
  // different result.
  for (int p = 0; p < kNumSoundParams; ++p) putFloat(out, firstValue + 0.01f * static_cast<float>(p));
}

Bytes bankFile(const char* signature = "ATLQ") {
  Bytes out = header(signature, 0x37);
  // Both name and first value depend on the index. Program 16 is "prog 16" and starts at 0.32, so
  // its parameter 17 is about 0.49.
  for (int i = 0; i < kNumPrograms; ++i) putProgram(out, ("prog " + std::to_string(i)).c_str(), 0.02f * i);
  return out;
}

Bytes presetFile(const char* signature = "ATLQ") {
  Bytes out = header(signature, 0x21);
  putProgram(out, "one preset", 0.3f);
  return out;
}

Bytes midiFile(const char* signature = "ATLQ") {
  Bytes out = header(signature, 0x0B);
  // Parameters 0 to 16 get 20 to 36. The last gets 999, beyond the MIDI controller range of 0 to
  // 127, to show that the reader passes numbers on unjudged.
  for (int p = 0; p < kNumSoundParams; ++p) putWord(out, p == 17 ? 999u : static_cast<std::uint32_t>(p + 20));
  return out;
}

// Takes its argument by value, so the caller's file stays as it was. Seven bytes are not a whole
// number of four-byte words.
Bytes withExtra(Bytes bytes) {
  bytes.insert(bytes.end(), {1, 2, 3, 4, 5, 6, 7});
  return bytes;
}

enum class Kind { Bank, Preset, Midi };

// Lets one table cover the three readers. The records are scratch space and are dropped; only the
// returned error matters.
FileReadError readAs(Kind kind, const Bytes& bytes) {
  BankRecord bank;
  ProgramRecord program;
  MidiSettingsRecord midi;
  switch (kind) {
    case Kind::Bank: return readBankFile(bytes, bank);
    case Kind::Preset: return readPresetFile(bytes, program);
    case Kind::Midi: return readMidiSettingsFile(bytes, midi);
  }
  // Reached only by a Kind outside the three enumerators; it gives the function a return value on
  // that path.
  return FileReadError::None;
}

TEST(PresetFiles, SignatureTypeAndLengthChecks) {
  struct Case {
    const char* what;
    Kind kind;
    Bytes bytes;
    FileReadError expected;
  };
  // Banks and presets are accepted under both signatures, midi settings only under ATLQ. A type
  // error is expected only when the signature was acceptable, and trailing bytes do no harm.
  const Case cases[] = {
      {"bank", Kind::Bank, bankFile(), FileReadError::None},
      {"bank with QLTA", Kind::Bank, bankFile("QLTA"), FileReadError::None},
      {"bank with extra bytes", Kind::Bank, withExtra(bankFile()), FileReadError::None},
      {"preset as bank", Kind::Bank, presetFile(), FileReadError::NotBank},
      {"bank with other signature", Kind::Bank, bankFile("ATLX"), FileReadError::InvalidFormat},
      {"empty file as bank", Kind::Bank, {}, FileReadError::InvalidFormat},
      {"preset", Kind::Preset, presetFile(), FileReadError::None},
      {"preset with QLTA", Kind::Preset, presetFile("QLTA"), FileReadError::None},
      {"preset with extra bytes", Kind::Preset, withExtra(presetFile()), FileReadError::None},
      {"bank as preset", Kind::Preset, bankFile(), FileReadError::NotPreset},
      {"midi", Kind::Midi, midiFile(), FileReadError::None},
      {"midi with QLTA", Kind::Midi, midiFile("QLTA"), FileReadError::InvalidFormat},
      {"midi with extra bytes", Kind::Midi, withExtra(midiFile()), FileReadError::None},
      {"preset as midi", Kind::Midi, presetFile(), FileReadError::NotMidiSettings},
      // The signature is checked before the type byte.
      {"wrong signature and type", Kind::Midi, header("QQQQ", 0x21), FileReadError::InvalidFormat},
  };
  for (const Case& c : cases) EXPECT_EQ(readAs(c.kind, c.bytes), c.expected) << c.what;
  EXPECT_STREQ(fileReadErrorMessage(FileReadError::InvalidFormat), "Invalid file format!");
  EXPECT_STREQ(fileReadErrorMessage(FileReadError::NotBank), "Not a bank file!");
  EXPECT_STREQ(fileReadErrorMessage(FileReadError::NotPreset), "Not a preset file!");
  EXPECT_STREQ(fileReadErrorMessage(FileReadError::NotMidiSettings), "Not a midi settings file!");
  // Success has no text, so a caller has to test for None or null before showing the message.
  EXPECT_EQ(fileReadErrorMessage(FileReadError::None), nullptr);
}

TEST(PresetFiles, TruncatedFilesAreInvalidAtEveryLength) {
  struct Case {
    Kind kind;
    Bytes whole;
  };
  for (const Case& c : {Case{Kind::Bank, bankFile()}, Case{Kind::Preset, presetFile()}, Case{Kind::Midi, midiFile()}}) {
    // Stops one short of the full size, which is the first valid length. Length 0 is included, and
    // so are cuts inside the signature and right before the type byte.
    for (std::size_t length = 0; length < c.whole.size(); ++length)
      ASSERT_EQ(readAs(c.kind, Bytes(c.whole.begin(), c.whole.begin() + static_cast<long>(length))),
                FileReadError::InvalidFormat)
          << "length " << length;
  }
}

TEST(PresetFiles, ATruncatedBankLeavesTheRecordAlone) {
  BankRecord bank;
  bank.programs[0].name = {'k', 'e', 'p', 't'};
  const Bytes whole = bankFile();
  // The missing byte belongs to the last value of program 16. A reader that filled the record
  // while walking the file would already have overwritten program 0, so the length has to be
  // checked first.
  ASSERT_EQ(readBankFile(std::span(whole).first(kBankFileBytes - 1), bank), FileReadError::InvalidFormat);
  EXPECT_STREQ(bank.programs[0].name.data(), "kept");
}

TEST(PresetFiles, RecordsRoundTripByteForByte) {
  // These files use the ATLQ signature and hold no trailing bytes, which makes comparing them with
  // the writers' output byte for byte possible.
  const Bytes bank = bankFile(), preset = presetFile(), midi = midiFile();
  BankRecord bankRecord;
  ProgramRecord presetRecord;
  MidiSettingsRecord midiRecord;
  ASSERT_EQ(readBankFile(bank, bankRecord), FileReadError::None);
  ASSERT_EQ(readPresetFile(preset, presetRecord), FileReadError::None);
  ASSERT_EQ(readMidiSettingsFile(midi, midiRecord), FileReadError::None);
  EXPECT_EQ(writeBankFile(bankRecord), bank);
  EXPECT_EQ(writePresetFile(presetRecord), preset);
  EXPECT_EQ(writeMidiSettingsFile(midiRecord), midi);
  EXPECT_STREQ(bankRecord.programs[16].name.data(), "prog 16");
  // Repeats the float arithmetic of bankFile and putProgram for this slot, so exact equality is
  // expected and no tolerance is needed.
  EXPECT_EQ(bankRecord.programs[16].values[17], 0.02f * 16 + 0.01f * 17);
  EXPECT_EQ(midiRecord.controllers[0], 20);
  EXPECT_EQ(midiRecord.controllers[17], 999);
  // QLTA files are written back in the one order writers use.
  ASSERT_EQ(readBankFile(bankFile("QLTA"), bankRecord), FileReadError::None);
  EXPECT_EQ(writeBankFile(bankRecord), bank);
}

TEST(PresetFiles, NamesAreBytesUpToTheirFirstZero) {
  // 24 bytes fill the field without a terminator; 8-bit bytes stay as they are.
  const char full[] = "abcdefghijklmnopqrstuvw\xE9";
  Bytes preset = header("ATLQ", 0x21);
  putProgram(preset, full, 0.5f);
  ProgramRecord record;
  ASSERT_EQ(readPresetFile(preset, record), FileReadError::None);
  // Comparing as a C string needs a zero after the 24th byte, so the record must keep one although
  // the file field has none.
  EXPECT_STREQ(record.name.data(), full);
  EXPECT_EQ(writePresetFile(record), preset);

  // Bytes after the first zero of the field are not part of the name.
  Bytes withTail = preset;
  // Overwrites the fourth name byte, the "d". The letters from "e" on stay in the field and must
  // not appear in the name.
  withTail[5 + 3] = 0;
  ASSERT_EQ(readPresetFile(withTail, record), FileReadError::None);
  EXPECT_STREQ(record.name.data(), "abc");
}

TEST(PresetFiles, NonFiniteValuesAreReadAsTheyAre) {
  Bytes preset = header("ATLQ", 0x21);
  putProgram(preset, "odd", 0.5f);
  // The NaN has its lowest bit set, so replacing it with the plain 0x7FC00000 would be noticed
  // when the bytes are compared.
  const std::uint32_t nan = 0x7FC00001u, infinity = 0x7F800000u;
  std::memcpy(&preset[29], &nan, 4);
  std::memcpy(&preset[29 + 4], &infinity, 4);
  ProgramRecord record;
  // The reader reports no error and limits nothing. Dealing with such values is left to the step
  // that applies a record to a program.
  ASSERT_EQ(readPresetFile(preset, record), FileReadError::None);
  EXPECT_TRUE(std::isnan(record.values[0]));
  EXPECT_TRUE(std::isinf(record.values[1]));
  EXPECT_EQ(writePresetFile(record), preset) << "the bits of an odd value survive a round trip";
}

}  // namespace
