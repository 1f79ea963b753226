#pragma once
// A private X server for one test process: Xvfb on a display number it picks
// itself (-displayfd), no TCP, killed when the object goes.

#include <sys/types.h>

#include <string>

class XvfbServer {
 public:
  XvfbServer(int width = 1280, int height = 1024, int depth = 24);
  ~XvfbServer();
  XvfbServer(const XvfbServer&) = delete;
  XvfbServer& operator=(const XvfbServer&) = delete;

  bool running() const { return pid_ > 0 && !name_.empty(); }
  const std::string& name() const { return name_; }  // ":N"
  pid_t pid() const { return pid_; }
  // The server's user + system processor time so far, in seconds (0 when it
  // cannot be read).
  double cpuSeconds() const;
  // Ends the server at once, as a crash would.
  void kill();

 private:
  pid_t pid_ = -1;
  std::string name_;
};
