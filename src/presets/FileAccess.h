#pragma once
// Whole-file reads and replacing writes by full path, for the preset files.

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

// Reads at most maxBytes from the start of the file. False when it cannot be opened or read.
bool readFileStart(const std::string& path, std::size_t maxBytes, std::vector<std::uint8_t>& out);

// Writes the bytes to a new file beside the target and renames it over the
// target, so the old file stays whole until the new one is. An existing
// target keeps its permissions; a symbolic link keeps pointing at the file it
// names. On failure returns false with the reason in `error`.
bool replaceFile(const std::string& path, std::span<const std::uint8_t> bytes, std::string& error);

// True when the file exists and can be opened for reading.
bool isReadableFile(const std::string& path);
