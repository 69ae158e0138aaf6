#pragma once

// Resource IDs, shared by the resource script and the code (so plain #defines).

// The program's icon; the lowest ID, so Explorer shows it for the program file.
#define ORVANEL_ICON 1
