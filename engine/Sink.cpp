/*
 * Adapts an output stream to a sink, throwing once the stream reports a failed write.
 */
#include "engine/Sink.h"

namespace engine {

Sink streamSink(std::ostream& out) {
  return [&out](std::string_view bytes) {
    out.write(bytes.data(), std::streamsize(bytes.size()));
    if (!out) throw std::ios_base::failure("cannot write the output");
  };
}

}  // namespace engine
