// info: identity and the parameter table of a plug-in.

#include <cstdio>
#include <string>

#include "Commands.h"
#include "ToolSupport.h"

namespace quelta::tool {

// Runs one command: parse the arguments, load the plug-in, optionally send it a program and single
// values, then print what it reports. The helpers below turn raw codes and bit masks into text,
// and runInfo calls them while printing. The plug-in is opened and configured but neither resumed
// nor fed audio, so everything shown comes from queries. Failures travel as exceptions to main; a
// return of 0 means the whole report or the help text was printed.
const char* const kInfoHelp =
    "usage: quelta-host info PLUGIN.so [--program NAME] [-p K=V ...]\n"
    "\n"
    "Loads the plug-in and prints its identity (names, unique id, versions,\n"
    "category, channels, programs, flags, a few canDo answers) and the full\n"
    "parameter table: index, name, label, value, display text and properties.\n"
    "\n"
    "  -p, --param K=V   set parameter K (name or index) to V in 0..1 first, to\n"
    "                    see how the plug-in displays it; repeatable\n"
    "  --program NAME    send a factory program's 18 values first (as render does)\n";

namespace {

// Walks the id from its top byte down, so 0x41624331 reads "AbC1". Bytes outside printable ASCII
// become a dot, which keeps control characters off the terminal and the result at four characters.
std::string fourCC(VstInt32 id) {
  std::string text;
  for (int shift = 24; shift >= 0; shift -= 8) {
    const auto c = static_cast<unsigned char>((static_cast<std::uint32_t>(id) >> shift) & 0xff);
    text += (c >= 0x20 && c < 0x7f) ? static_cast<char>(c) : '.';
  }
  return text;
}

// Named bits come first, in table order; each one found is cleared from rest, so the second loop
// reports just the bits without a name. For example 0x42 gives "clip, bit 6": mask 2 is named,
// 0x40 is left over.
std::string decodeFlags(VstInt32 flags) {
  struct Bit {
    VstInt32 mask;
    const char* name;
  };
  const Bit bits[] = {{effFlagsHasEditor, "editor"},
                      {1 << 1, "clip"},
                      {1 << 2, "vu"},
                      {1 << 3, "mono"},
                      {effFlagsCanReplacing, "replacing"},
                      {effFlagsProgramChunks, "chunks"},
                      {effFlagsIsSynth, "synth"},
                      {effFlagsNoSoundInStop, "no-sound-in-stop"},
                      {effFlagsCanDoubleReplacing, "double-replacing"}};
  std::string text;
  VstInt32 rest = flags;
  for (const Bit& bit : bits)
    if (flags & bit.mask) {
      text += text.empty() ? "" : ", ";
      text += bit.name;
      rest &= ~bit.mask;
    }
  for (int b = 0; b < 32; ++b)
    if (rest & (VstInt32{1} << b)) text += (text.empty() ? "bit " : ", bit ") + std::to_string(b);
  return text.empty() ? "none" : text;
}

// The array position is the category number, so the order of the names must not change. The twelve
// entries cover 0 to 11; a negative number or 12 and up gives "other" instead of reading outside
// the array.
const char* categoryName(VstIntPtr category) {
  static const char* const names[] = {"unknown",     "effect",       "synth",       "analysis",
                                      "mastering",   "spatializer",  "room fx",     "surround fx",
                                      "restoration", "offline",      "shell",       "generator"};
  if (category < 0 || category >= static_cast<VstIntPtr>(sizeof names / sizeof names[0])) return "other";
  return names[category];
}

// Unlike decodeFlags, this drops bits it has no name for. Names are joined by a bare comma, as in
// "switch,ramp", so they stay one word in the table, and runInfo appends ranges and steps after
// them.
std::string decodePropertyFlags(const VstParameterProperties& p) {
  struct Bit {
    VstInt32 mask;
    const char* name;
  };
  const Bit bits[] = {{kVstParameterIsSwitch, "switch"},
                      {kVstParameterUsesIntegerMinMax, "int-range"},
                      {kVstParameterUsesFloatStep, "float-step"},
                      {kVstParameterUsesIntStep, "int-step"},
                      {kVstParameterSupportsDisplayIndex, "display-index"},
                      {kVstParameterSupportsDisplayCategory, "category"},
                      {kVstParameterCanRamp, "ramp"}};
  std::string text;
  for (const Bit& bit : bits)
    if (p.flags & bit.mask) text += (text.empty() ? "" : ",") + std::string(bit.name);
  return text.empty() ? "-" : text;
}

}  // namespace

// Everything is parsed before the plug-in is loaded, so a mistyped option or value fails without
// running any plug-in code. Help returns at once, leaving later arguments unread.
int runInfo(const std::vector<std::string>& args) {
  std::string path;
  std::vector<ParamAssignment> params;
  std::string program;
  for (std::size_t i = 0; i < args.size(); ++i) {
    if (args[i] == "-h" || args[i] == "--help") {
      std::fputs(kInfoHelp, stdout);
      return 0;
    }
    if (args[i] == "-p" || args[i] == "--param") {
      // optionValue moves i on to the value, so the loop's own increment then steps past it.
      params.push_back(parseAssignment(optionValue(args, i)));
      continue;
    }
    if (args[i] == "--program") {
      program = optionValue(args, i);
      continue;
    }
    if (!args[i].empty() && args[i][0] == '-') throw Failure("info: unknown option " + args[i]);
    if (!path.empty()) throw Failure("info takes one plug-in path");
    path = args[i];
  }
  if (path.empty()) throw Failure("info needs a plug-in path");

  HostOptions options;
  options.record = false;
  std::string error;
  auto host = PluginHost::load(path, error, options);
  if (!host) throw Failure(error);
  // Must come before the loops over pins and parameters below, which trust the reported counts.
  checkPlausible(*host);
  host->open();
  host->setSampleRate(44100.0f);
  host->setBlockSize(512);
  // The program goes first so that single -p settings can override some of its values; the other
  // way round the program would overwrite them.
  if (!program.empty()) applyFactoryProgram(*host, program);
  applyAssignments(*host, params);

  std::printf("Plug-in        %s\n", path.c_str());
  std::printf("Effect name    %s\n", host->effectName().text.c_str());
  std::printf("Vendor         %s\n", host->vendorString().text.c_str());
  std::printf("Product        %s\n", host->productString().text.c_str());
  std::printf("Unique id      '%s' (0x%08X)\n", fourCC(host->uniqueID()).c_str(),
              static_cast<unsigned>(host->uniqueID()));
  std::printf("Version        %d (vendor version %ld)\n", host->version(), static_cast<long>(host->vendorVersion()));
  std::printf("VST version    %ld\n", static_cast<long>(host->vstVersion()));
  const VstIntPtr category = host->category();
  std::printf("Category       %ld (%s)\n", static_cast<long>(category), categoryName(category));
  std::printf("Inputs         %d\n", host->numInputs());
  std::printf("Outputs        %d\n", host->numOutputs());
  std::printf("Programs       %d\n", host->numPrograms());
  std::printf("Parameters     %d\n", host->numParams());
  std::printf("Flags          0x%X (%s)\n", static_cast<unsigned>(host->flags()), decodeFlags(host->flags()).c_str());
  // Read straight from the plug-in's effect structure rather than through a host query.
  std::printf("Initial delay  %d\n", host->effect()->initialDelay);
  std::printf("Tail size      %ld\n", static_cast<long>(host->tailSize()));
  // The line is left out when the plug-in gives no rectangle. The size is the difference of the
  // edges, so a rectangle that doesn't start at 0 still prints correctly.
  if (auto rect = host->editorRect())
    std::printf("Editor         %d x %d\n", rect->right - rect->left, rect->bottom - rect->top);
  std::printf("canDo\n");
  // The raw answer is printed. By VST 2 convention 1 means yes, -1 means no and 0 means the
  // plug-in doesn't know.
  for (const char* what : {"receiveVstMidiEvent", "receiveVstEvents", "receiveVstTimeInfo", "sendVstMidiEvent",
                           "sendVstEvents", "bypass", "offline", "midiProgramNames"})
    std::printf("  %-20s %ld\n", what, static_cast<long>(host->canDo(what)));
  for (VstInt32 pin = 0; pin < host->numInputs(); ++pin)
    if (auto p = host->inputProperties(pin)) std::printf("Input %-8d %s\n", pin, p->label);
  for (VstInt32 pin = 0; pin < host->numOutputs(); ++pin)
    if (auto p = host->outputProperties(pin)) std::printf("Output %-7d %s\n", pin, p->label);

  std::printf("\n%5s  %-24s %-8s %-9s %-18s %s\n", "Index", "Name", "Label", "Value", "Display", "Properties");
  for (VstInt32 i = 0; i < host->numParams(); ++i) {
    std::string properties = "-";
    // A plug-in may offer no properties for a parameter; the column then keeps its "-".
    if (auto p = host->parameterProperties(i)) {
      properties = decodePropertyFlags(*p);
      // The longest integer text is 13 fixed characters plus three numbers of up to 11 characters,
      // 46 in all, so 96 leaves ample room. The buffer is reused for the float step after its text
      // has been copied into properties.
      char extra[96];
      // Ranges and steps are shown when flagged or filled in.
      if ((p->flags & (kVstParameterUsesIntegerMinMax | kVstParameterUsesIntStep)) || p->minInteger != p->maxInteger ||
          p->stepInteger != 0) {
        // A switch with limits 0 and 1, no step and no range flag still gets here because the
        // limits differ, and shows as "switch int 0..1 step 0".
        std::snprintf(extra, sizeof extra, " int %d..%d step %d", p->minInteger, p->maxInteger, p->stepInteger);
        properties += extra;
      }
      if ((p->flags & kVstParameterUsesFloatStep) || p->stepFloat != 0.0f) {
        std::snprintf(extra, sizeof extra, " float step %g", static_cast<double>(p->stepFloat));
        properties += extra;
      }
    }
    // The values are read back from the plug-in, so the row shows what it holds after the program
    // and -p settings, not what was asked for. Column widths are minimums: a longer name shifts
    // the rest of its row but isn't cut.
    std::printf("%5d  %-24s %-8s %-9.6f %-18s %s\n", i, host->parameterName(i).text.c_str(),
                host->parameterLabel(i).text.c_str(), static_cast<double>(host->getParameter(i)),
                host->parameterDisplay(i).text.c_str(), properties.c_str());
  }
  return 0;
}

}  // namespace quelta::tool
