// Traps: a fixed bank of distinct functions, each bound to a slot name on first use.
#include "traps.h"

#include <array>
#include <cstdio>
#include <cstdlib>
#include <utility>
#include <vector>

namespace host {
namespace {

// Enough for every slot of every record the host hands over.
constexpr size_t kTrapCount = 128;

std::vector<std::string> &trapNames() {
  static std::vector<std::string> names;
  return names;
}

[[noreturn]] void springTrap(size_t index) {
  std::string message = "the module called " + trapNames().at(index);
  std::fprintf(stderr, "tautskin-host: %s\n", message.c_str());
  std::fflush(stderr);
  std::_Exit(4);
}

template <size_t Index>
void trap() {
  springTrap(Index);
}

template <size_t... Index>
constexpr std::array<TrapFunction, sizeof...(Index)> makeBank(std::index_sequence<Index...>) {
  return {&trap<Index>...};
}

}  // namespace

TrapFunction trapFor(const char *slotName) {
  static const auto bank = makeBank(std::make_index_sequence<kTrapCount>());
  std::vector<std::string> &names = trapNames();
  for (size_t i = 0; i < names.size(); ++i)
    if (names[i] == slotName) return bank[i];
  if (names.size() == kTrapCount) {
    std::fprintf(stderr, "tautskin-host: more than %zu trapped slots\n", kTrapCount);
    std::abort();
  }
  names.emplace_back(slotName);
  return bank[names.size() - 1];
}

}  // namespace host
