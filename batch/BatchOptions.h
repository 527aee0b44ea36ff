#pragma once

#include "platform/RunContext.h"
#include "platform/String.h"
#include "transfer/Transport.h"

#include <map>
#include <vector>

// The command line of ubix-batch: one value per dialog field, and what only the batch has.
struct CBatchOptions {
    enum class EAction { Transfer, Help, Version, Usage };

    EAction m_action = EAction::Transfer;
    bool m_bFromDatabase = false;
    std::map<int, CString> m_fields;  // by control id; a field not given is empty
    CString m_strProblem;             // for EAction::Usage: what was wrong; empty for no arguments
    CStylesheetParams m_params;       // --param, a later one of the same name replacing it
    bool m_bSqlFromFile = false;      // --sql-file was given
    CString m_strSqlFile;             // its path, read by LoadSqlFile; "-" is standard input
    bool m_bPasswordFromFile = false; // --password-file was given
    CString m_strPasswordFile;        // its path, read by LoadPasswordFile
    bool m_bQuiet = false;
    CTimeLimits m_limits;   // --timeout, --connect-timeout
    bool m_bStrict = false; // --strict: a warning of the XSLT library fails the transfer
    // The database options given without --database, by their names, once each.
    std::vector<CString> m_unusedOptions;
    bool m_bNoNetwork = false; // --no-net
    bool m_bVerbose = false;   // --verbose: says which route the transformation took
};

CBatchOptions ParseBatchOptions(const std::vector<CString> &args);

// In database mode, reads the --sql-file into the SQL field. A file that cannot be read makes
// the options a usage error.
void LoadSqlFile(CBatchOptions &options);

// The line that names the options a file-mode run leaves unused, `names` in their order, or
// empty when there are none.
CString UnusedOptionsLine(const std::vector<CString> &names);

// Moves the password out of the environment variable UBIX_PASSWORD into `password`: the
// variable's bytes are overwritten where they stand and the variable is removed, so neither
// the environment nor /proc/PID/environ shows it any more. `password` is left empty without it.
void TakePasswordFromEnvironment(CString &password);

// In database mode with --password-file, replaces `password` (overwriting what it held) with
// the file's first line, without its line end. A file that cannot be read, or that others
// than its owner may read or write (as psql's password file), makes the options a usage error.
void LoadPasswordFile(CBatchOptions &options, CString &password);

// The path the job writes to for --result -.
extern const char kStandardOutputPath[];
// The path the job reads for --xml - in file mode and --sql-file -.
extern const char kStandardInputPath[];

extern const char kBatchUsage[];
// The line after a usage error, which says where the usage is.
extern const char kBatchUsageHint[];
extern const char kBatchVersion[];
