#pragma once
// Key paths of the plug-in's settings (see SettingsKey): the default bank
// ("defbankfile", "defbankdir") and the controller map ("param000".."param017").

inline constexpr const char* kSettingsKeyPath = "Vantry-audio/Quelta";
inline constexpr const char* kMidiSettingsKeyPath = "Vantry-audio/Quelta/MIDI";
