// The wall-clock limit as job scripts write it.
#ifndef VARLO_BEGIN_TIME_H_
#define VARLO_BEGIN_TIME_H_

#include <cstdint>
#include <string>

namespace varlo::begin {

// "HH:MM:SS" after rounding to whole seconds (halfway away from zero); each
// part at least two digits, hours unbounded (100h gives "100:00:00").
std::string FormatDuration(int64_t ns);

}  // namespace varlo::begin

#endif  // VARLO_BEGIN_TIME_H_
