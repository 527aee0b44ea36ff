// ubix-batch: one transfer from the command line, for scripts and schedules.

#include "BatchOptions.h"
#include "StopWatcher.h"
#include "platform/Database.h"
#include "platform/MemoryBudget.h"
#include "platform/Path.h"
#include "platform/ReplaceFile.h"
#include "platform/RunContext.h"
#include "platform/String.h"
#include "res/StringTable.h"
#include "transfer/TransferCommand.h"
#include "xml/engine/XmlUserInterface.h"

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <unistd.h>
#include <vector>

#if defined(__SANITIZE_ADDRESS__)
#include <sanitizer/lsan_interface.h>
#endif

namespace {

// Ends the program once everything it prints is out: the system frees what the run built
// (the document's tree alone is thousands of blocks) faster than the program could take it
// apart, and nothing is left to do at exit. A leak check of a sanitizer build runs first.
[[noreturn]] void EndProgram(int status) {
    std::fflush(stdout);
    std::fflush(stderr);
#if defined(__SANITIZE_ADDRESS__)
    __lsan_do_leak_check();
#endif
    ::_exit(status);
}

// The transfer the options ask for: the fields by control id, as the dialog's, and what only
// the batch program has. The password is taken out of `strPassword`.
CTransferRequest BatchRequest(const CBatchOptions &options, CString &strPassword) {
    CTransferRequest request = ReadTransferRequest(
        [&options](int nId) {
            const auto found = options.m_fields.find(nId);
            return found == options.m_fields.end() ? CString() : found->second;
        },
        options.m_bFromDatabase);
    request.m_password.Take(strPassword);
    request.m_params = options.m_params;
    request.m_bStrict = options.m_bStrict;
    request.m_bNoNetwork = options.m_bNoNetwork;
    // The program ends with the run.
    request.m_bEndsProgram = true;
    request.m_strMissingStylesheet = "není zadán přepínač --xslt (soubor se stylem XSLT)";
    // Read already, by LoadSqlFile; named so that no output goes over it.
    if (options.m_bSqlFromFile)
        request.m_strSqlFile =
            options.m_strSqlFile == "-" ? CString(kStandardInputPath) : options.m_strSqlFile;
    return request;
}

// What the run shows on its way waits until it is over and goes to standard error, before the
// outcome: the program prints it only once it is sure to end by itself, not by the stop
// watcher.
class CBatchUserInterface : public CXmlUserInterface {
public:
    explicit CBatchUserInterface(bool bVerbose)
        : m_bProgress(isatty(STDERR_FILENO) == 1), m_bVerbose(bVerbose) {}

    // The file and the reason first, in the usual "program: file: reason" form.
    void ShowMessage(const std::string &text, const std::string &detail) override {
        if (!detail.empty())
            m_lines.push_back("ubix-batch: " + detail);
        m_lines.push_back(text);
    }
    void ShowError(const std::string &text) override { m_lines.push_back(text); }
    void RowsFetched(unsigned long long rows) override {
        if (!m_bProgress)
            return;
        std::fprintf(stderr, "\r%s%llu", kRowsFetchedText, rows);
        m_bOnLine = true;
    }
    void TransformationStarted() override {
        if (!m_bProgress)
            return;
        EndProgressLine();
        std::fprintf(stderr, "%s\n", kTransformingText);
    }
    // As they come, like the progress, between its lines.
    void TransformationMessage(const std::string &text) override {
        EndProgressLine();
        std::fprintf(stderr, "%s\n", text.c_str());
    }
    void RouteChosen(const std::string &text) override {
        if (!m_bVerbose)
            return;
        EndProgressLine();
        std::fprintf(stderr, "ubix-batch: %s%s\n", kRouteText, text.c_str());
    }
    // Also from the stop watcher's thread, when it ends the program.
    void EndProgressLine() {
        if (m_bOnLine.exchange(false))
            std::fputc('\n', stderr);
    }
    void PrintShown() const {
        for (const std::string &line : m_lines)
            std::fprintf(stderr, "%s\n", line.c_str());
    }

private:
    bool m_bProgress;
    bool m_bVerbose;
    std::atomic<bool> m_bOnLine{false};
    std::vector<std::string> m_lines;
};

} // namespace

int main(int argc, char **argv) {
    // Before anything else can look at the environment, or copy it.
    CString strPassword;
    const bool bPasswordInEnvironment = std::getenv("UBIX_PASSWORD") != nullptr;
    TakePasswordFromEnvironment(strPassword);
    SetUpLocale();
    InstallFileSignalHandlers();
    CBatchOptions options = ParseBatchOptions(std::vector<CString>(argv + 1, argv + argc));
    LoadSqlFile(options);
    if (options.m_action == CBatchOptions::EAction::Transfer && !MemoryLimitProblem().empty()) {
        options.m_strProblem = MemoryLimitProblem();
        options.m_action = CBatchOptions::EAction::Usage;
    }
    LoadPasswordFile(options, strPassword);
    if (options.m_action != CBatchOptions::EAction::Transfer || !options.m_bFromDatabase)
        WipeText(strPassword); // no connection is made
    switch (options.m_action) {
    case CBatchOptions::EAction::Help:
        std::fputs(kBatchUsage, stdout);
        return 0;
    case CBatchOptions::EAction::Version:
        std::printf("%s\n", kBatchVersion);
        return 0;
    case CBatchOptions::EAction::Usage:
        if (options.m_strProblem.empty())
            std::fputs(kBatchUsage, stderr);
        else
            std::fprintf(stderr, "ubix-batch: %s\n%s\n", options.m_strProblem.c_str(),
                         kBatchUsageHint);
        return 64;
    case CBatchOptions::EAction::Transfer:
        break;
    }
    // File mode reads none of the database's options: said, and the run goes on.
    if (!options.m_bFromDatabase) {
        std::vector<CString> unused = options.m_unusedOptions;
        if (bPasswordInEnvironment)
            unused.emplace_back("UBIX_PASSWORD");
        if (!unused.empty())
            std::fprintf(stderr, "ubix-batch: %s\n", UnusedOptionsLine(unused).c_str());
    }

    CTransferRequest request = BatchRequest(options, strPassword);
    CBatchUserInterface ui(options.m_bVerbose);
    CRunContext context(ui, options.m_limits);
    CStopWatcher watcher(context.Stop(), [&ui] { ui.EndProgressLine(); });
    CDatabase database;
    const CTransferResult result = RunTransferCommand(request, database, context);
    if (!watcher.TakeOverEnd()) {
        // The watcher is ending the program for a run that did not stop in time.
        for (;;)
            ::pause();
    }
    ui.EndProgressLine();
    ui.PrintShown();
    switch (result.m_outcome) {
    case ETransferOutcome::Succeeded: {
        if (options.m_bQuiet)
            EndProgram(0);
        // Not into the result or the XML when one of them went to standard output (the
        // result's default, `--result -` and `--xml -` name it too).
        const bool bOutputOnStdout =
            WritesToStandardOutput(request.m_strResultFile) ||
            (options.m_bFromDatabase && WritesToStandardOutput(request.m_strXmlFile));
        FILE *out = bOutputOnStdout ? stderr : stdout;
        std::fprintf(out, "%s\n", result.m_strText.c_str());
        EndProgram(std::fflush(out) == 0 ? 0 : 2);
    }
    case ETransferOutcome::Failed:
        // The file and the reason first, in the usual "program: file: reason" form.
        if (!result.m_strDetail.empty())
            std::fprintf(stderr, "ubix-batch: %s\n", result.m_strDetail.c_str());
        std::fprintf(stderr, "%s\n", result.m_strText.c_str());
        EndProgram(1);
    case ETransferOutcome::Stopped:
        // Stopped by SIGINT, SIGTERM or SIGHUP: said, and ended by that signal, as shells
        // expect of a program they stopped.
        std::fprintf(stderr, "%s\n", result.m_strText.c_str());
        std::fflush(stderr);
        CStopWatcher::DieBy(watcher.Signal());
    case ETransferOutcome::Exception:
        // The error box's text: the error's own message.
        std::fprintf(stderr, "%s\n", result.m_strText.c_str());
        break;
    case ETransferOutcome::NotConnected:
        break;
    }
    EndProgram(2);
}
