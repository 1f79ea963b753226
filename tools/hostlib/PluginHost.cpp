/*
 * Loads a VST module, creates one effect and drives it through its record while answering the
 * calls it makes back. Loading ties the record to its host through resvd1, and the static callback
 * follows that link to reach the right instance's options. Most requests pass through one
 * dispatcher wrapper, while parameter values and audio use the record's own function pointers; all
 * of these stop reaching the effect once it is closed. Callback answers come from the options, so
 * the setters update those before telling the effect. A lock guards the call record, but not the
 * options.
 */
#include "quelta/PluginHost.h"

#include <dlfcn.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>

namespace quelta {

namespace {

// Text replies are read from a buffer of this size, filled beforehand with the canary byte so that
// the bytes an effect changed can be found afterwards.
constexpr std::size_t kStringBuffer = 256;
constexpr unsigned char kCanary = 0xA5;

// The instance whose entry call is running on this thread: its callback comes
// before the record is returned and resvd1 can point back at the host.
thread_local PluginHost* hostBeingCreated = nullptr;

const char kHostVendor[] = "Quelta tools";
const char kHostProduct[] = "quelta-host";

// Does nothing without a destination; otherwise the text is cut to capacity - 1 characters and
// always ends in a zero.
void copyText(void* ptr, const char* text, std::size_t capacity) {
  if (!ptr) return;
  std::snprintf(static_cast<char*>(ptr), capacity, "%s", text);
}

}  // namespace

VstTimeInfo makeTimeInfo(double tempo, double ppqPos, double sampleRate, VstInt32 flags) {
  VstTimeInfo info{};
  info.sampleRate = sampleRate;
  info.tempo = tempo;
  info.ppqPos = ppqPos;
  // Quarter notes become seconds and then samples: position 2 at tempo 120 is 1 second, or 44100
  // samples at 44100 Hz. A tempo of zero or less gives position 0 and avoids the division.
  info.samplePos = tempo > 0.0 ? ppqPos * 60.0 / tempo * sampleRate : 0.0;
  info.timeSigNumerator = 4;
  info.timeSigDenominator = 4;
  info.flags = flags;
  return info;
}

// --- MidiEventList ------------------------------------------------------------

void MidiEventList::reserve(std::size_t count) {
  midi.reserve(count);
  // Header (numEvents + reserved) is two pointer-sized words, then the pointers.
  block.reserve(2 + std::max<std::size_t>(count, 2));
}

// Data bytes are masked to seven bits, so 200 is stored as 72, while the status byte is kept as
// given. Adding can move the stored events, which makes pointers from an earlier events() call
// stale.
void MidiEventList::add(std::uint8_t status, std::uint8_t data1, std::uint8_t data2, VstInt32 deltaFrames) {
  VstMidiEvent event{};
  event.type = kVstMidiType;
  event.byteSize = static_cast<VstInt32>(sizeof(VstMidiEvent));
  event.deltaFrames = deltaFrames;
  event.midiData[0] = static_cast<char>(status);
  event.midiData[1] = static_cast<char>(data1 & 0x7f);
  event.midiData[2] = static_cast<char>(data2 & 0x7f);
  midi.push_back(event);
}

void MidiEventList::addControlChange(int channel, int controller, int value, VstInt32 deltaFrames) {
  // The status combines the control change code with the low four bits of the channel: channel 2
  // gives 0xB2, and channel 16 wraps to 0xB0.
  add(static_cast<std::uint8_t>(0xB0 | (channel & 0x0f)), static_cast<std::uint8_t>(controller),
      static_cast<std::uint8_t>(value), deltaFrames);
}

VstEvents* MidiEventList::events() {
  static_assert(offsetof(VstEvents, events) == 2 * sizeof(void*));
  // The block is rebuilt on each call, with at least two pointer slots even for an empty list;
  // three events take 2 + 3 words. The slots point into midi, so the result is valid only until
  // the list is changed, destroyed or asked for its events again.
  block.assign(2 + std::max<std::size_t>(midi.size(), 2), nullptr);
  auto* header = reinterpret_cast<VstEvents*>(block.data());
  header->numEvents = static_cast<VstInt32>(midi.size());
  header->reserved = 0;
  VstEvent** slots = header->events;
  for (std::size_t i = 0; i < midi.size(); ++i) slots[i] = reinterpret_cast<VstEvent*>(&midi[i]);
  return header;
}

// --- Loading ------------------------------------------------------------------

std::unique_ptr<PluginHost> PluginHost::load(const std::string& path, std::string& error, HostOptions options) {
  error.clear();
  struct stat info {};
  if (path.empty() || ::stat(path.c_str(), &info) != 0) {
    error = "no such file: " + path;
    return nullptr;
  }
  if (!S_ISREG(info.st_mode)) {
    error = "not a regular file: " + path;
    return nullptr;
  }

  // The constructor is private, so std::make_unique cannot be used here. From this point an early
  // return destroys the host, whose destructor copes with a missing effect or library.
  std::unique_ptr<PluginHost> host(new PluginHost());
  host->modulePath = path;
  // The options must be stored before the entry point runs, because an effect may ask for the host
  // version during creation and refuse to start on the answer.
  host->opts = std::move(options);

  ::dlerror();
  // RTLD_NOW makes unresolved functions fail here, where they can be reported, and not later
  // during a call. RTLD_LOCAL keeps the module's symbols from serving modules loaded afterwards.
  host->library = ::dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (!host->library) {
    const char* why = ::dlerror();
    error = "cannot load " + path + ": " + (why ? why : "unknown error");
    return nullptr;
  }

  void* entry = ::dlsym(host->library, "VSTPluginMain");
  // The name "main" is tried only when VSTPluginMain is absent.
  if (!entry) entry = ::dlsym(host->library, "main");
  if (!entry) {
    error = path + " exports no VST entry point (VSTPluginMain or main)";
    ::dlclose(host->library);
    // Clearing the handle keeps the destructor from closing the library a second time.
    host->library = nullptr;
    return nullptr;
  }

  auto pluginMain = reinterpret_cast<VstPluginMainProc>(entry);
  // The earlier value is put back after the call, so a load nested inside another on the same
  // thread does not take the outer host's callbacks away.
  PluginHost* previous = hostBeingCreated;
  hostBeingCreated = host.get();
  AEffect* effect = pluginMain(&PluginHost::hostCallback);
  hostBeingCreated = previous;

  if (!effect) {
    error = path + ": the entry point returned no effect (host version " + std::to_string(host->opts.version) + ")";
    ::dlclose(host->library);
    host->library = nullptr;
    return nullptr;
  }
  if (effect->magic != kEffectMagic) {
    char hex[16];
    std::snprintf(hex, sizeof hex, "0x%08x", static_cast<unsigned>(effect->magic));
    error = path + ": the effect record has a bad magic number " + hex;
    // Not a record we can talk to: leave it alone and keep the module loaded,
    // since the object may still refer to its code.
    host->library = nullptr;
    return nullptr;
  }
  // The effect is adopted only after its magic number has matched, so the destructor never sends
  // effClose to a rejected record. From here on resvd1 identifies the host on any thread, which
  // the thread-local pointer cannot do.
  host->aeffect = effect;
  effect->resvd1 = reinterpret_cast<VstIntPtr>(host.get());
  return host;
}

// The effect is closed before the library is unloaded, because effClose runs code from that
// library. Clearing magic in between stops hostCallback from matching this host through resvd1
// while the module unloads.
PluginHost::~PluginHost() {
  if (aeffect && !closed) close();
  magic = 0;
  if (library) ::dlclose(library);
}

// --- Callback -----------------------------------------------------------------

VstIntPtr PluginHost::hostCallback(AEffect* effect, VstInt32 opcode, VstInt32 index, VstIntPtr value, void* ptr,
                                   float opt) {
  PluginHost* host = nullptr;
  // The link in the record is tried first and counts only if it leads to an object with the host's
  // magic number. Otherwise the host creating an effect on this thread is used. With neither, only
  // the version query gets a real answer and other opcodes get 0.
  if (effect && effect->resvd1) {
    auto* candidate = reinterpret_cast<PluginHost*>(effect->resvd1);
    if (candidate->magic == kHostMagic) host = candidate;
  }
  if (!host) host = hostBeingCreated;
  if (!host) return opcode == audioMasterVersion ? kVstVersion : 0;
  return host->answer(opcode, index, value, ptr, opt);
}

VstIntPtr PluginHost::answer(VstInt32 opcode, VstInt32 index, VstIntPtr value, void* ptr, float opt) {
  // The call is recorded before it is answered, so unsupported opcodes appear in the record too.
  // The canDo text is copied because the effect's pointer need not outlive the call, and the lock
  // is released before the answer is worked out.
  if (opts.record) {
    HostCall call{opcode, index, value, opt, {}};
    if (opcode == audioMasterCanDo && ptr) call.text = static_cast<const char*>(ptr);
    std::lock_guard<std::mutex> guard(recordLock);
    record.push_back(std::move(call));
  }
  switch (opcode) {
    case audioMasterVersion:
      return opts.version;
    case audioMasterAutomate:
    case audioMasterIdle:
    case audioMasterBeginEdit:
    case audioMasterEndEdit:
    case audioMasterUpdateDisplay:
      return 1;
    case audioMasterWantMidi:
      return 1;
    case audioMasterCurrentId:
      // While the entry point is still running aeffect is null, so a query made during creation
      // gets 0.
      return aeffect ? aeffect->uniqueID : 0;
    case audioMasterPinConnected: {
      // value 0 asks about an input, 1 about an output; 0 answers "connected".
      const bool* pins = value ? opts.outputConnected : opts.inputConnected;
      // Only two pins per direction are described; further ones are reported as not connected.
      if (index < 0 || index > 1) return 1;
      return pins[index] ? 0 : 1;
    }
    case audioMasterGetTime:
      // The effect receives the address of the host's own record, not a copy, so later changes by
      // advanceTime show through it. The pointer must not be used after the time info is cleared.
      // The flags the effect asks for in value are not consulted.
      return opts.timeInfo ? reinterpret_cast<VstIntPtr>(&*opts.timeInfo) : 0;
    case audioMasterGetSampleRate:
      // The rate travels as an integer, so any fraction is dropped.
      return static_cast<VstIntPtr>(opts.sampleRate);
    case audioMasterGetBlockSize:
      return opts.blockSize;
    case audioMasterGetCurrentProcessLevel:
      return 0;
    case audioMasterGetAutomationState:
      return 1;  // off
    case audioMasterGetLanguage:
      return 1;  // English
    case audioMasterGetVendorString:
      copyText(ptr, kHostVendor, kVstMaxVendorStrLen);
      return 1;
    case audioMasterGetProductString:
      copyText(ptr, kHostProduct, kVstMaxProductStrLen);
      return 1;
    case audioMasterGetVendorVersion:
      return 1000;
    case audioMasterCanDo:
      if (!ptr) return 0;
      // The set's transparent comparison allows a lookup by string_view without building a
      // std::string.
      return opts.canDo.find(std::string_view(static_cast<const char*>(ptr))) != opts.canDo.end() ? 1 : 0;
    default:
      return 0;
  }
}

// --- Record -------------------------------------------------------------------

std::vector<HostCall> PluginHost::calls() const {
  // A copy is returned, so callers can examine it while further callbacks extend the record.
  std::lock_guard<std::mutex> guard(recordLock);
  return record;
}

std::vector<HostCall> PluginHost::callsOf(std::initializer_list<VstInt32> opcodes) const {
  std::lock_guard<std::mutex> guard(recordLock);
  std::vector<HostCall> out;
  // Matches keep the order in which they were recorded, whatever the order of the opcodes asked
  // for.
  for (const HostCall& call : record)
    if (std::find(opcodes.begin(), opcodes.end(), call.opcode) != opcodes.end()) out.push_back(call);
  return out;
}

void PluginHost::clearCalls() {
  std::lock_guard<std::mutex> guard(recordLock);
  record.clear();
}

// --- Time ---------------------------------------------------------------------

void PluginHost::setTimeInfo(double tempo, double ppqPos) {
  // The sample rate is taken from the options, so the position is worked out for the rate
  // currently set; the default flags mark the transport as playing.
  opts.timeInfo = makeTimeInfo(tempo, ppqPos, opts.sampleRate);
}

void PluginHost::advanceTime(VstInt32 frames) {
  if (!opts.timeInfo) return;
  VstTimeInfo& info = *opts.timeInfo;
  const double rate = info.sampleRate > 0.0 ? info.sampleRate : opts.sampleRate;
  info.samplePos += frames;
  // At tempo 120 and 44100 Hz, 512 frames add 120 * 512 / (44100 * 60), about 0.0232 quarter
  // notes. Without a positive rate only the sample position moves.
  if (rate > 0.0) info.ppqPos += info.tempo * frames / (rate * 60.0);
}

// --- Dispatcher wrappers ------------------------------------------------------

VstIntPtr PluginHost::dispatcher(VstInt32 opcode, VstInt32 index, VstIntPtr value, void* ptr, float opt) {
  // A missing or closed effect yields 0, which callers cannot tell from an effect that itself
  // answered 0.
  if (!aeffect || closed || !aeffect->dispatcher) return 0;
  return aeffect->dispatcher(aeffect, opcode, index, value, ptr, opt);
}

void PluginHost::open() { dispatcher(effOpen); }

// The effect is suspended first if it is running. The closed flag is set only after effClose,
// because the dispatcher wrapper would otherwise swallow both calls. An effect may free its record
// in effClose, so later calls through the wrappers have to be blocked. A second close does
// nothing.
void PluginHost::close() {
  if (!aeffect || closed) return;
  if (running) suspend();
  dispatcher(effClose);
  closed = true;
  running = false;
}

void PluginHost::setSampleRate(float rate) {
  // Options and any time record change before the effect is told, so a callback made while it
  // handles the opcode already sees the new rate.
  opts.sampleRate = rate;
  if (opts.timeInfo) opts.timeInfo->sampleRate = rate;
  dispatcher(effSetSampleRate, 0, 0, nullptr, rate);
}

void PluginHost::setBlockSize(VstInt32 frames) {
  opts.blockSize = frames;
  dispatcher(effSetBlockSize, 0, frames);
}

void PluginHost::resume() {
  dispatcher(effMainsChanged, 0, 1);
  // The flag follows the call, so isRunning() is still false if it is asked while the effect
  // handles the switch-on.
  running = true;
}

void PluginHost::suspend() {
  dispatcher(effMainsChanged, 0, 0);
  running = false;
}

// Sends the opcode with a pre-filled buffer and measures what came back. "Tiny Gain" gives nine
// characters of text and an extent of 10, counting the zero. If the effect writes nothing, the
// text is empty, the extent is 0 and terminated is false.
PluginString PluginHost::readString(VstInt32 opcode, VstInt32 index, VstIntPtr value) {
  unsigned char buffer[kStringBuffer];
  std::memset(buffer, kCanary, sizeof buffer);
  PluginString out;
  out.result = dispatcher(opcode, index, value, buffer);
  // The search runs from the end to the last byte that differs from the canary, so bytes written
  // after the first zero count as well. A final written byte equal to the canary cannot be
  // noticed.
  for (std::size_t i = kStringBuffer; i > 0; --i)
    if (buffer[i - 1] != kCanary) {
      out.extent = i;
      break;
    }
  const void* zero = std::memchr(buffer, 0, sizeof buffer);
  out.terminated = zero != nullptr;
  // Without a zero byte the text ends at the extent, which keeps the untouched canary bytes out of
  // it.
  const std::size_t length =
      zero ? static_cast<std::size_t>(static_cast<const unsigned char*>(zero) - buffer) : out.extent;
  out.text.assign(reinterpret_cast<const char*>(buffer), length);
  return out;
}

PluginString PluginHost::effectName() { return readString(effGetEffectName); }
PluginString PluginHost::vendorString() { return readString(effGetVendorString); }
PluginString PluginHost::productString() { return readString(effGetProductString); }
VstIntPtr PluginHost::vendorVersion() { return dispatcher(effGetVendorVersion); }
VstIntPtr PluginHost::vstVersion() { return dispatcher(effGetVstVersion); }
VstIntPtr PluginHost::category() { return dispatcher(effGetPlugCategory); }
VstIntPtr PluginHost::tailSize() { return dispatcher(effGetTailSize); }

VstIntPtr PluginHost::canDo(const std::string& what) {
  return dispatcher(effCanDo, 0, 0, const_cast<char*>(what.c_str()));
}

PluginString PluginHost::parameterName(VstInt32 index) { return readString(effGetParamName, index); }
PluginString PluginHost::parameterLabel(VstInt32 index) { return readString(effGetParamLabel, index); }
PluginString PluginHost::parameterDisplay(VstInt32 index) { return readString(effGetParamDisplay, index); }

std::optional<VstParameterProperties> PluginHost::parameterProperties(VstInt32 index) {
  // The structure starts zeroed, so fields the effect leaves alone read as 0. A dispatcher result
  // of 0 means no description and discards the structure.
  VstParameterProperties properties{};
  if (dispatcher(effGetParameterProperties, index, 0, &properties) == 0) return std::nullopt;
  return properties;
}

void PluginHost::setParameter(VstInt32 index, float value) {
  if (aeffect && !closed && aeffect->setParameter) aeffect->setParameter(aeffect, index, value);
}

float PluginHost::getParameter(VstInt32 index) {
  if (!aeffect || closed || !aeffect->getParameter) return 0.0f;
  return aeffect->getParameter(aeffect, index);
}

bool PluginHost::canBeAutomated(VstInt32 index) { return dispatcher(effCanBeAutomated, index) != 0; }

VstIntPtr PluginHost::string2parameter(VstInt32 index, const std::string& text) {
  // The effect gets a writable, zero-terminated copy, so it can alter the buffer without touching
  // the caller's string.
  std::vector<char> copy(text.begin(), text.end());
  copy.push_back('\0');
  return dispatcher(effString2Parameter, index, 0, copy.data());
}

VstInt32 PluginHost::findParameter(std::string_view name) {
  // Each step asks the effect for a name, so a search can cost one call per parameter; keep the
  // index when it is needed repeatedly. The match is exact, and the first of several equal names
  // wins.
  for (VstInt32 i = 0; i < numParams(); ++i)
    if (parameterName(i).text == name) return i;
  return -1;
}

PluginString PluginHost::programName() { return readString(effGetProgramName); }
PluginString PluginHost::programNameIndexed(VstInt32 index) { return readString(effGetProgramNameIndexed, index, -1); }
void PluginHost::setProgram(VstInt32 index) { dispatcher(effSetProgram, 0, index); }
VstInt32 PluginHost::getProgram() { return static_cast<VstInt32>(dispatcher(effGetProgram)); }

void PluginHost::setProgramName(const std::string& name) {
  std::vector<char> copy(name.begin(), name.end());
  copy.push_back('\0');
  dispatcher(effSetProgramName, 0, 0, copy.data());
}

std::optional<VstPinProperties> PluginHost::inputProperties(VstInt32 index) {
  VstPinProperties properties{};
  if (dispatcher(effGetInputProperties, index, 0, &properties) == 0) return std::nullopt;
  return properties;
}

std::optional<VstPinProperties> PluginHost::outputProperties(VstInt32 index) {
  VstPinProperties properties{};
  if (dispatcher(effGetOutputProperties, index, 0, &properties) == 0) return std::nullopt;
  return properties;
}

std::optional<ERect> PluginHost::editorRect() {
  if (!aeffect || !(aeffect->flags & effFlagsHasEditor)) return std::nullopt;
  ERect* rect = nullptr;
  // The effect stores a pointer to its own rectangle here, hence the address of a pointer. The
  // contents are copied out, so the result does not depend on the effect's storage.
  dispatcher(effEditGetRect, 0, 0, &rect);
  if (!rect) return std::nullopt;
  return *rect;
}

void PluginHost::processReplacing(float** inputs, float** outputs, VstInt32 frames) {
  if (aeffect && !closed && aeffect->processReplacing) aeffect->processReplacing(aeffect, inputs, outputs, frames);
}

VstIntPtr PluginHost::processEvents(VstEvents* events) { return dispatcher(effProcessEvents, 0, 0, events); }

VstIntPtr PluginHost::sendControlChange(int channel, int controller, int value) {
  // The list lives only until this function returns, so the event pointers are valid only during
  // the processEvents call. The event has offset 0, the start of the block.
  MidiEventList list;
  list.addControlChange(channel, controller, value);
  return processEvents(list);
}

}  // namespace quelta
