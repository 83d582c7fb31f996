// The log "ogllog.txt" and its writer, the load hooks and Init.
#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "capture/capture.h"
#include "draw/draw.h"
#include "driver/driver.h"
#include "driver/options.h"

namespace driver {

RendererState gState;

namespace {
constexpr char kLogFileName[] = "ogllog.txt";

// A message cut at the buffer keeps its final line feed when its format has
// one, so that the log stays one message per line.
void KeepLineEnd(char *buffer, const char *format) {
  const std::size_t formatLength = std::strlen(format);
  if (formatLength > 0 && format[formatLength - 1] == '\n') buffer[kLogBufferSize - 2] = '\n';
}
}  // namespace

void LogMessage(const char *format, ...) {
  char buffer[kLogBufferSize];
  va_list args;
  va_start(args, format);
  const int length = std::vsnprintf(buffer, sizeof buffer, format, args);
  va_end(args);
  if (length < 0) return;
  if (length >= kLogBufferSize) KeepLineEnd(buffer, format);
  if (gState.logFile == platform::kInvalidFile) return;
  platform::WriteLogFile(gState.logFile, buffer, std::strlen(buffer));
}

bool ProcessAttach() {
  platform::SetEventWriter([](const char *line) { LogMessage("%s", line); });
  gState.logFile = platform::kInvalidFile;
  gState.logFile = platform::CreateLogFile(kLogFileName);
  gState.loadRefused = gState.logFile == platform::kInvalidFile;
  DebugReadEnvironment();
  draw::ReadFadeBatchOption();
  if (gState.loadRefused) platform::ReportLoadFailure("orvane_gl: cannot create ogllog.txt in the current directory; display modes are refused");
  else options::Load();
  return !gState.loadRefused;
}

void ProcessDetach(bool processEnding) {
  capture::Stop(processEnding);
  if (gState.logFile == platform::kInvalidFile) return;
  platform::CloseLogFile(gState.logFile);
  gState.logFile = platform::kInvalidFile;
}

}  // namespace driver

std::int32_t driver::Init(std::int32_t) {
  driver::LogMessage("%s v%d.%d%s\n", "HWRAPI Init(): Orvane OpenGL renderer", ORV_VERSION_MAJOR, ORV_VERSION_MINOR, " RC1");
  options::LogOnce();
  return 1;
}
