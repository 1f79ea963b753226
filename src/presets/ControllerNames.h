#pragma once
// Names of the MIDI controllers for the preset browser's controller display:
// entries 0..127 name the controllers, 128 is "not assigned", 129 is empty.

constexpr int kNumControllerNames = 130;
constexpr int kControllerNameNotAssigned = 128;
constexpr int kControllerNameNone = 129;

// The entry at index; the empty text outside 0..129.
const char* getControllerName(int index);
// The display's conversion: the entry at stepIndex(value, 130), values from
// 129/130 up (and non-numbers at the top) giving the empty text.
const char* controllerNameForValue(float value);
// The display value of entry index, stepValue(index, 130).
float controllerDisplayValue(int index);
