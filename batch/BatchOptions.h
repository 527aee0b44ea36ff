#pragma once

#include "platform/String.h"

#include <map>
#include <vector>

// The command line of ubix-batch: one value per dialog field.
struct CBatchOptions {
    enum class Action { Transfer, Help, Version, Usage };

    Action action = Action::Transfer;
    bool bFromDatabase = false;
    std::map<int, CString> fields; // by control id; a field not given is empty
    CString strProblem;            // for Action::Usage: what was wrong
};

CBatchOptions ParseBatchOptions(const std::vector<CString> &args);

extern const char kBatchUsage[];
extern const char kBatchVersion[];
