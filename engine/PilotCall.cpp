/*
 * Builds, for a crash handler, the line that names the plug-in call this thread was making, in the
 * caller's buffer. A small appender fills it, stopping at its room and calling no library
 * function.
 */
#include "engine/PilotCall.h"

namespace engine {

namespace {

// Appends to a line that never grows past its room, with no library call.
class LineBuilder {
 public:
  // One byte is kept back for the '\0' that end() writes.
  LineBuilder(char* line, std::size_t size) : line_(line), room_(size > 0 ? size - 1 : 0) {}

  void add(const char* text) {
    while (*text != '\0' && length_ < room_) line_[length_++] = *text++;
  }

  void add(std::int64_t number) {
    char digits[20];
    int count = 0;
    std::uint64_t rest = number < 0 ? 0 : std::uint64_t(number);
    // Digits come lowest first (12 gives '2' then '1') and are written back in reverse; a negative
    // number is written as 0.
    do {
      digits[count++] = char('0' + rest % 10);
      rest /= 10;
    } while (rest != 0);
    while (count > 0 && length_ < room_) line_[length_++] = digits[--count];
  }

  std::size_t end() {
    line_[length_] = '\0';
    return length_;
  }

 private:
  char* line_;
  std::size_t room_;
  std::size_t length_ = 0;
};

}  // namespace

std::size_t describePilotCrash(char* line, std::size_t size, const char* signalAbbreviation) {
  const PilotCall call = currentPilotCall;
  // A null pilot means no call is under way.
  if (call.pilot == nullptr || size == 0) return 0;
  LineBuilder out(line, size);
  out.add("pilot ");
  out.add(call.pilot);
  if (signalAbbreviation) {
    out.add(" crashed (SIG");
    out.add(signalAbbreviation);
    out.add(") in ");
  } else {
    out.add(" crashed (a signal) in ");
  }
  out.add(call.function);
  // Tick 0 means no tick, so " at tick" is left out.
  if (call.tick > 0) {
    out.add(" at tick ");
    out.add(call.tick);
  }
  out.add("\n");
  return out.end();
}

}  // namespace engine
