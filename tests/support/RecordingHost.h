/*
 * Plays the host for an effect under test and logs the calls it receives. Constructing an object
 * registers it in current(), where the static callback finds it, so only one can be active at a
 * time. Once it is destroyed, calls are answered with 0 and leave no record.
 */
#pragma once
// A host callback for tests that link the effect classes directly: answers
// the version query and records every call the effect makes.

#include <vector>

#include "VstAbi.h"

struct HostCall {
  VstInt32 opcode;
  VstInt32 index;
  VstIntPtr value;
  float opt;
  bool operator==(const HostCall&) const = default;
};

struct RecordingHost {
  VstIntPtr version = 2400;
  VstIntPtr canDoAnswer = 0;
  std::vector<HostCall> calls;

  static RecordingHost*& current() {
    static RecordingHost* host = nullptr;
    return host;
  }
  RecordingHost() { current() = this; }
  ~RecordingHost() { current() = nullptr; }

  static VstIntPtr callback(AEffect*, VstInt32 opcode, VstInt32 index, VstIntPtr value, void*, float opt) {
    RecordingHost* host = current();
    if (!host) return 0;
    host->calls.push_back({opcode, index, value, opt});
    switch (opcode) {
      case audioMasterVersion: return host->version;
      case audioMasterCanDo: return host->canDoAnswer;
      default: return 0;
    }
  }

  // Keeps the order in which the calls arrived; an opcode listed twice would return its calls
  // twice.
  std::vector<HostCall> callsOf(std::initializer_list<VstInt32> opcodes) const {
    std::vector<HostCall> out;
    for (const HostCall& call : calls)
      for (VstInt32 opcode : opcodes)
        if (call.opcode == opcode) out.push_back(call);
    return out;
  }
};
