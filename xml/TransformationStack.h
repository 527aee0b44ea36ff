#pragma once

#include "platform/String.h"

#include <functional>

// Runs `work` on a stack large enough for what the library does with a stylesheet within the
// limits (compiling its expressions, transforming), a thread of its own when the caller's is
// smaller. What `work` throws is thrown here; false, with the reason, when no thread can start.
bool RunOnTransformationStack(const std::function<void()> &work, CString &strError);
