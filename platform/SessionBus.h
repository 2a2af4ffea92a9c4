#pragma once

namespace platform {

// Whether the desktop's session bus is there to be used: its address is in the environment,
// or its socket lies in the runtime folder. Only then does the client talk to the bus, since
// the toolkit would otherwise try to start a bus of its own.
bool sessionBusConfigured();

} // namespace platform
