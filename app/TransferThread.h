#pragma once

#include "platform/RunContext.h"
#include "platform/UserInterface.h"
#include "transfer/TransferCommand.h"
#include "xml/engine/XmlUserInterface.h"

#include <QObject>

#include <atomic>
#include <memory>
#include <mutex>
#include <vector>

class CDatabase;
class QThread;

// One transfer command on a thread of its own, so that the dialog keeps painting and can stop
// it. The command reads only its request, the fields as they were when OK was pressed, never
// the widgets, which belong to the dialog's thread. The core reaches the dialog only through
// the hooks below, over the run's context, and calls them on the command's thread, except the
// XSLT library's messages, which come from the thread that runs the transformation (one of its
// own when the command's stack is too small): progress and the cancel request pass through
// atomics, the busy cursor goes to the dialog's thread in order, and the boxes the run shows on
// its way and the library's messages are kept under a lock and shown by the dialog after the
// run, in the order they came, before the outcome's box. `ui` shows them; it and `database`
// must outlive the run, unless the run is abandoned.
class CTransferThread : public QObject, private CXmlUserInterface {
    Q_OBJECT
public:
    enum class EStage { Started, Fetching, Transforming, Writing };

    CTransferThread(CTransferRequest request, CDatabase &database, CUserInterface &ui);
    // Stops the run, if it still goes, and waits for its thread.
    ~CTransferThread() override;
    CTransferThread(const CTransferThread &) = delete;
    CTransferThread &operator=(const CTransferThread &) = delete;

    void Start();
    // The run stops at its next check, and its waits wake; Finished() follows.
    void RequestCancel() { m_context.Stop().RequestCancel(); }
    bool IsCancelRequested() const { return m_context.Stop().IsCancelRequested(); }
    EStage GetStage() const { return m_stage.load(); }
    unsigned long long GetRows() const { return m_nRows.load(); }
    // After Finished(): waits for the thread, shows the kept boxes and then the outcome's box
    // (the XSLT library's messages in its details) through `ui`, and returns the command's
    // result.
    const CTransferResult &Finish();
    // The text a stopped run ends with, and whether it is an error (a time limit).
    std::string CancelledText() const { return m_context.Stop().CancelledText(); }
    bool IsStoppedByLimit() const {
        return m_context.Stop().IsCancelRequested() &&
               m_context.Stop().GetStopReason() != EStopReason::User;
    }

    // Gives up waiting for a stopped run whose driver call does not return (a server that
    // stopped answering): the run goes on alone and ends when the call returns, if ever,
    // owning `database` (the connection it uses) and this object, which it deletes. It
    // writes no file and shows nothing any more; the busy cursor it set is taken down here.
    // False, with nothing taken, when the run has just ended after all.
    bool Abandon(std::unique_ptr<CDatabase> &database);
    // Runs that were abandoned and have not ended yet.
    static int AbandonedRuns() { return s_nAbandoned.load(); }

signals:
    // Delivered on the dialog's thread once the command is over.
    void Finished();

private:
    struct CShown {
        bool m_bError;
        std::string m_text;
        std::string m_detail;
    };

    void ShowMessage(const std::string &text, const std::string &detail) override;
    void ShowError(const std::string &text) override;
    void BeginWaitCursor() override;
    void EndWaitCursor() override;
    void RowsFetched(unsigned long long rows) override;
    void TransformationStarted() override { m_stage.store(EStage::Transforming); }
    void TransformationFinished() override { m_stage.store(EStage::Writing); }
    // Kept for the details of the outcome box.
    void TransformationMessage(const std::string &text) override;

    void Run();
    // The outcome box, or the error box, of the command's result.
    void ShowResult(const std::vector<std::string> &messages);

    CTransferRequest m_request; // its password is overwritten once the run has connected
    CDatabase &m_database;
    std::unique_ptr<CDatabase> m_ownDatabase; // once abandoned
    CUserInterface &m_ui;
    std::mutex m_endMutex; // guards the two below
    bool m_bFinished = false;
    std::atomic<bool> m_bAbandoned{false};
    int m_nWaitCursors = 0; // shown through `ui` and not taken down yet; the dialog's thread
    static std::atomic<int> s_nAbandoned;
    std::unique_ptr<QThread> m_pThread;
    CTransferResult m_result;

    CRunContext m_context{*this};
    std::atomic<EStage> m_stage{EStage::Started};
    std::atomic<unsigned long long> m_nRows{0};
    std::mutex m_mutex; // guards m_shown and m_messages
    std::vector<CShown> m_shown;
    std::vector<std::string> m_messages;
};
