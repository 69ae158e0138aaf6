#pragma once

#include "cli/Arguments.h"

namespace orvanel::cli {

// One function per subcommand, given the words after its name parsed by its own options;
// each returns the exit status.
int RunList(const Arguments& arguments);
int RunShow(const Arguments& arguments);
int RunSet(const Arguments& arguments);
int RunInterfaces(const Arguments& arguments);
int RunActivate(const Arguments& arguments);
int RunUpgrade(const Arguments& arguments);
int RunDoctor(const Arguments& arguments);
int RunApply(const Arguments& arguments);

}  // namespace orvanel::cli
