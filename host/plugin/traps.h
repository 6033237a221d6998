// Traps for the function slots of the host's records that a tool must never call.
//
// The modeller fills every slot of its tables; a tool built against a wrong layout would
// call one of them in place of the one it meant. The stand-in host puts a trap in every slot
// it does not serve, so such a call stops the run with a message naming the slot ("the
// module called MeshEditOp.polyNormal") instead of passing quietly.
#pragma once

#include <string>

namespace host {

using TrapFunction = void (*)();

// A function that, when called with any arguments, prints "tautskin-host: the module called
// NAME" on stderr and ends the process with status 4 (the module failed). The same name always
// gives the same function; distinct names give distinct ones. The name is kept for the
// process; the bank holds 128 traps, enough for every slot the host hands over, and a 129th
// name aborts.
TrapFunction trapFor(const char *slotName);

// Stores a trap into a function-pointer slot of any type.
template <typename Slot>
void setTrap(Slot &slot, const char *slotName) {
  slot = reinterpret_cast<Slot>(trapFor(slotName));
}

}  // namespace host
