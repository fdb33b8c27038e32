#pragma once

#include <functional>
#include <ostream>
#include <string_view>

namespace engine {

/// Where an output's bytes go: called with each piece as it is made, in order. A sink
/// may throw to stop the work that feeds it (a full disk, say); the exception comes
/// out of the engine's call unchanged. An empty sink: no such output.
using Sink = std::function<void(std::string_view bytes)>;

/// A sink that writes to a stream, which must outlive it. Throws
/// std::ios_base::failure when the stream fails.
Sink streamSink(std::ostream& out);

}  // namespace engine
