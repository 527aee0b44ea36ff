#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

// What every fuzz target needs before its first input: the user's locale, a private working
// folder (relative references in a stylesheet and files its extensions write land there) and
// a user interface that shows nothing. Returns the working folder.
const std::string &PrepareFuzzProcess();

// Replaces the file's content with exactly these bytes; aborts when that fails, since every
// later input would then test the wrong thing.
void WriteFileBytes(const std::string &path, const void *data, size_t size);
