#pragma once

#include "TestCore.h"

#include <string>

// What every fuzz target needs before its first input: the user's locale and a private
// working folder, the current one from then on (relative references in a stylesheet and files
// its extensions write land there), removed when the process ends. Returns the folder.
//
// Files are written with WriteFileBytes (TestCore.h): a write that fails ends the process,
// since every later input would then test the wrong thing.
const std::string &PrepareFuzzProcess();
