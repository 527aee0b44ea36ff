// ubix-batch: one transfer from the command line, for scripts and schedules.

#include "BatchOptions.h"
#include "platform/Database.h"
#include "platform/String.h"
#include "platform/UserInterface.h"
#include "res/resource.h"
#include "transfer/TransferCommand.h"

#include <cstdio>
#include <cstdlib>
#include <unistd.h>

namespace {

class CBatchFields : public CTransferFields {
public:
    explicit CBatchFields(const CBatchOptions &options) : m_options(options) {}
    CString GetFieldText(int nId) const override {
        if (nId == IDC_PASSWORD) {
            const char *password = std::getenv("UBIX_PASSWORD");
            return password ? CString(password) : CString();
        }
        const auto found = m_options.fields.find(nId);
        return found == m_options.fields.end() ? CString() : found->second;
    }
    bool IsFromDatabaseChecked() const override { return m_options.bFromDatabase; }

private:
    const CBatchOptions &m_options;
};

// Errors go to standard error at once; the outcome message waits until the command says
// whether it is a success (standard output) or a failure (standard error).
class CBatchUserInterface : public CUserInterface {
public:
    CBatchUserInterface() : m_bProgress(isatty(STDERR_FILENO) == 1) {}

    void ShowMessage(const std::string &text) override { m_strMessage = text; }
    void ShowError(const std::string &text) override {
        EndProgressLine();
        std::fprintf(stderr, "%s\n", text.c_str());
    }
    void RowsFetched(unsigned long long rows) override {
        if (!m_bProgress)
            return;
        std::fprintf(stderr, "\rRows fetched: %llu", rows);
        m_bOnLine = true;
    }
    void TransformationStarted() override {
        if (!m_bProgress)
            return;
        EndProgressLine();
        std::fprintf(stderr, "Transforming...\n");
    }
    void EndProgressLine() {
        if (m_bOnLine)
            std::fputc('\n', stderr);
        m_bOnLine = false;
    }
    const std::string &Message() const { return m_strMessage; }

private:
    bool m_bProgress;
    bool m_bOnLine = false;
    std::string m_strMessage;
};

} // namespace

int main(int argc, char **argv) {
    SetUpLocale();
    const CBatchOptions options = ParseBatchOptions(std::vector<CString>(argv + 1, argv + argc));
    switch (options.action) {
    case CBatchOptions::Action::Help:
        std::fputs(kBatchUsage, stdout);
        return 0;
    case CBatchOptions::Action::Version:
        std::printf("%s\n", kBatchVersion);
        return 0;
    case CBatchOptions::Action::Usage:
        std::fprintf(stderr, "ubix-batch: %s\n%s", options.strProblem.c_str(), kBatchUsage);
        return 64;
    case CBatchOptions::Action::Transfer:
        break;
    }

    CBatchFields fields(options);
    CBatchUserInterface ui;
    CDatabase database;
    const TransferOutcome outcome = RunTransferCommand(fields, database, ui);
    ui.EndProgressLine();
    switch (outcome) {
    case TransferOutcome::Succeeded:
        std::printf("%s\n", ui.Message().c_str());
        return std::fflush(stdout) == 0 ? 0 : 2;
    case TransferOutcome::Failed:
        std::fprintf(stderr, "%s\n", ui.Message().c_str());
        return 1;
    case TransferOutcome::Cancelled:
    case TransferOutcome::Exception:
        break;
    }
    return 2;
}
