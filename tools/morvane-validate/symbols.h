// Where an address lies in a module file, read from the file itself: its
// address as the file's own tables count them (what addr2line or a
// debugger takes), and the function there, from the symbol tables or the
// exports. For a crash report, in the validator's own process.
#ifndef MORVANE_VALIDATE_SYMBOLS_H
#define MORVANE_VALIDATE_SYMBOLS_H

#include <cstdint>
#include <string>

namespace validate {

// "lut.p+0x11de: lutEvaluate+0x6e", or "lut.p+0x11de" when the file names
// no function there. offset is where the address lies in the file: for an
// ELF file its offset in the file (what /proc/self/maps counts), for a PE
// file its offset from the module's base.
std::string placeInFile(const std::string &path, uint64_t offset);

} // namespace validate

#endif
