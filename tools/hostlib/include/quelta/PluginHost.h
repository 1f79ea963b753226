#pragma once
// A small VST 2.4 host: loads a module through its binary interface exactly as
// a host application does, answers the plug-in's callback and records every
// call the plug-in makes, so tests and tools can drive any effect.
//
// Threads: one PluginHost is driven from one thread at a time, except that the
// plug-in may call back from any thread; the call record is guarded. Options
// are read by the callback: change them only while the plug-in is not
// processing on another thread.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "VstAbi.h"

namespace quelta {

// What the host reports about itself and its set-up.
struct HostOptions {
  VstIntPtr version = kVstVersion;  // answer to audioMasterVersion; 0 makes a plug-in refuse
  float sampleRate = 44100.0f;      // answer to audioMasterGetSampleRate
  VstInt32 blockSize = 512;         // answer to audioMasterGetBlockSize
  // Pins the host has connected; the pin query answers 0 for "connected".
  bool inputConnected[2] = {true, true};
  bool outputConnected[2] = {true, true};
  // Answer to audioMasterGetTime: null when empty.
  std::optional<VstTimeInfo> timeInfo;
  // audioMasterCanDo strings answered with 1; everything else gets 0.
  std::set<std::string, std::less<>> canDo;
  // Whether plug-in-to-host calls are recorded (recording allocates).
  bool record = true;
};

// One plug-in-to-host call. `text` holds the string of a canDo query.
struct HostCall {
  VstInt32 opcode = 0;
  VstInt32 index = 0;
  VstIntPtr value = 0;
  float opt = 0.0f;
  std::string text;
};

// A string the plug-in wrote into a 256-byte buffer pre-filled with a canary
// pattern: the text up to the first zero, and how far the plug-in wrote.
struct PluginString {
  std::string text;
  std::size_t extent = 0;   // bytes touched, counted from the start up to the last changed byte
  bool terminated = false;  // a zero byte lies within the buffer
  VstIntPtr result = 0;     // the dispatcher's return value
};

// A time record with tempo and song position valid.
VstTimeInfo makeTimeInfo(double tempo, double ppqPos, double sampleRate = 44100.0,
                         VstInt32 flags = kVstTempoValid | kVstPpqPosValid | kVstTransportPlaying);

// MIDI events for processEvents. Adding may allocate; events() does not once
// the capacity has been reserved, so a list can be refilled in a timed loop.
class MidiEventList {
 public:
  MidiEventList() { reserve(16); }
  void reserve(std::size_t count);
  void clear() { midi.clear(); }
  std::size_t size() const { return midi.size(); }
  void add(std::uint8_t status, std::uint8_t data1, std::uint8_t data2, VstInt32 deltaFrames = 0);
  // channel 0..15, controller and value 0..127
  void addControlChange(int channel, int controller, int value, VstInt32 deltaFrames = 0);
  // The VstEvents record pointing at the events added so far.
  VstEvents* events();

 private:
  std::vector<VstMidiEvent> midi;
  std::vector<void*> block;  // VstEvents header followed by the pointer array
};

class PluginHost {
 public:
  // Loads the module and creates one instance; null with `error` set when the
  // file is missing, cannot be loaded, has no entry point, or gives no valid
  // effect record.
  static std::unique_ptr<PluginHost> load(const std::string& path, std::string& error,
                                          HostOptions options = {});
  ~PluginHost();  // suspends if running, closes the effect, unloads the module
  PluginHost(const PluginHost&) = delete;
  PluginHost& operator=(const PluginHost&) = delete;

  AEffect* effect() const { return aeffect; }
  const std::string& path() const { return modulePath; }
  HostOptions& options() { return opts; }

  // Call record.
  std::vector<HostCall> calls() const;
  std::vector<HostCall> callsOf(std::initializer_list<VstInt32> opcodes) const;
  void clearCalls();
  void setRecording(bool on) { opts.record = on; }

  // Time info for the callback; advanceTime moves samplePos and ppqPos on by
  // a block at the record's tempo.
  void setTimeInfo(double tempo, double ppqPos);
  void clearTimeInfo() { opts.timeInfo.reset(); }
  void advanceTime(VstInt32 frames);

  // The raw dispatcher.
  VstIntPtr dispatcher(VstInt32 opcode, VstInt32 index = 0, VstIntPtr value = 0, void* ptr = nullptr,
                       float opt = 0.0f);

  // Life cycle.
  void open();
  void close();  // effClose; the instance is gone afterwards
  void setSampleRate(float rate);
  void setBlockSize(VstInt32 frames);
  void resume();   // effMainsChanged 1
  void suspend();  // effMainsChanged 0
  bool isRunning() const { return running; }
  bool isClosed() const { return closed; }

  // Identity.
  PluginString effectName();
  PluginString vendorString();
  PluginString productString();
  VstIntPtr vendorVersion();
  VstIntPtr vstVersion();
  VstIntPtr category();
  VstIntPtr canDo(const std::string& what);
  VstInt32 numParams() const { return aeffect->numParams; }
  VstInt32 numPrograms() const { return aeffect->numPrograms; }
  VstInt32 numInputs() const { return aeffect->numInputs; }
  VstInt32 numOutputs() const { return aeffect->numOutputs; }
  VstInt32 flags() const { return aeffect->flags; }
  VstInt32 uniqueID() const { return aeffect->uniqueID; }
  VstInt32 version() const { return aeffect->version; }
  VstIntPtr tailSize();

  // Parameters.
  PluginString parameterName(VstInt32 index);
  PluginString parameterLabel(VstInt32 index);
  PluginString parameterDisplay(VstInt32 index);
  std::optional<VstParameterProperties> parameterProperties(VstInt32 index);
  void setParameter(VstInt32 index, float value);
  float getParameter(VstInt32 index);
  bool canBeAutomated(VstInt32 index);
  VstIntPtr string2parameter(VstInt32 index, const std::string& text);
  // The index of the parameter with this name, or -1.
  VstInt32 findParameter(std::string_view name);

  // Programs.
  PluginString programName();
  PluginString programNameIndexed(VstInt32 index);
  void setProgram(VstInt32 index);
  VstInt32 getProgram();
  void setProgramName(const std::string& name);

  // Pins.
  std::optional<VstPinProperties> inputProperties(VstInt32 index);
  std::optional<VstPinProperties> outputProperties(VstInt32 index);

  // Editor size, when the plug-in has one.
  std::optional<ERect> editorRect();

  // Audio and events. processReplacing hands the arrays over as they are.
  void processReplacing(float** inputs, float** outputs, VstInt32 frames);
  VstIntPtr processEvents(VstEvents* events);
  VstIntPtr processEvents(MidiEventList& list) { return processEvents(list.events()); }
  VstIntPtr sendControlChange(int channel, int controller, int value);

  // The callback every instance is given.
  static VstIntPtr hostCallback(AEffect* effect, VstInt32 opcode, VstInt32 index, VstIntPtr value,
                                void* ptr, float opt);

 private:
  PluginHost() = default;
  VstIntPtr answer(VstInt32 opcode, VstInt32 index, VstIntPtr value, void* ptr, float opt);
  PluginString readString(VstInt32 opcode, VstInt32 index = 0, VstIntPtr value = 0);

  std::uint64_t magic = kHostMagic;
  static constexpr std::uint64_t kHostMagic = 0x51554c5448535421ull;

  void* library = nullptr;
  AEffect* aeffect = nullptr;
  std::string modulePath;
  HostOptions opts;
  bool running = false;
  bool closed = false;
  mutable std::mutex recordLock;
  std::vector<HostCall> record;
};

}  // namespace quelta
