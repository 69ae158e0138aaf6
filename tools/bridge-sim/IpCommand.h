#pragma once

#include <string>
#include <vector>

namespace orvanel::bridgesim {

// Runs "ip" in the network namespace where the program runs, once for all the commands, one
// a line (such as "addr add 203.0.113.77/32 dev boot"), and waits for its end. A command that
// fails does not keep the others from running. True when every command succeeded.
bool RunIp(const std::vector<std::string>& commands);

}  // namespace orvanel::bridgesim
