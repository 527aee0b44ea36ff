#include "TransferThread.h"

#include "platform/Database.h"

#include <QCoreApplication>
#include <QThread>

#include <algorithm>

#include <sys/resource.h>

namespace {

// Deep stylesheets recurse on the run's thread: it gets the stack the program's main thread
// has, not the smaller default of a new thread.
unsigned StackSize() {
    constexpr rlim_t kDefault = 8u << 20;
    constexpr rlim_t kMost = 1u << 30;
    rlimit limit{};
    if (getrlimit(RLIMIT_STACK, &limit) != 0 || limit.rlim_cur == RLIM_INFINITY ||
        limit.rlim_cur < kDefault)
        return static_cast<unsigned>(kDefault);
    return static_cast<unsigned>(std::min(limit.rlim_cur, kMost));
}

} // namespace

CTransferThread::CTransferThread(CTransferRequest request, CDatabase &database, CUserInterface &ui)
    : m_request(std::move(request)), m_database(database), m_ui(ui) {}

std::atomic<int> CTransferThread::s_nAbandoned{0};

CTransferThread::~CTransferThread() {
    if (m_pThread) {
        // The run never waits on this thread, so it ends here without help.
        RequestCancel();
        m_pThread->wait();
        QCoreApplication::sendPostedEvents(this);
    }
}

void CTransferThread::Start() {
    m_pThread.reset(QThread::create([this] { Run(); }));
    m_pThread->setStackSize(StackSize());
    // Emitted on the run's thread after everything it posted here: the queued connection
    // delivers it behind the last busy-cursor change.
    connect(m_pThread.get(), &QThread::finished, this, &CTransferThread::Finished,
            Qt::QueuedConnection);
    m_pThread->start();
}

void CTransferThread::Run() {
    // The command ends every failure in its result and lets nothing escape.
    m_result = RunTransferCommand(m_request, m_database, m_context);
    GiveMemoryBack();
    const std::lock_guard<std::mutex> lock(m_endMutex);
    m_bFinished = true;
    if (m_bAbandoned) {
        // Deleted on the dialog's thread, where it lives, once the dialog's loop gets to it.
        --s_nAbandoned;
        deleteLater();
    }
}

bool CTransferThread::Abandon(std::unique_ptr<CDatabase> &database) {
    const std::lock_guard<std::mutex> lock(m_endMutex);
    if (m_bFinished)
        return false;
    m_ownDatabase = std::move(database);
    m_bAbandoned = true;
    for (; m_nWaitCursors > 0; --m_nWaitCursors)
        m_ui.EndWaitCursor();
    ++s_nAbandoned;
    return true;
}

const CTransferResult &CTransferThread::Finish() {
    if (m_pThread) {
        m_pThread->wait();
        m_pThread.reset();
    }
    // The busy cursor is down before the first box comes up.
    QCoreApplication::sendPostedEvents(this);
    std::vector<CShown> shown;
    std::vector<std::string> messages;
    {
        const std::lock_guard<std::mutex> lock(m_mutex);
        shown.swap(m_shown);
        messages.swap(m_messages);
    }
    for (const CShown &box : shown) {
        if (box.m_bError)
            m_ui.ShowError(box.m_text);
        else
            m_ui.ShowMessage(box.m_text, box.m_detail);
    }
    ShowResult(messages);
    return m_result;
}

void CTransferThread::ShowResult(const std::vector<std::string> &messages) {
    switch (m_result.m_outcome) {
    case ETransferOutcome::Exception:
        m_ui.ShowError(m_result.m_strText);
        return;
    case ETransferOutcome::NotConnected:
        return;
    case ETransferOutcome::Succeeded:
    case ETransferOutcome::Failed:
    case ETransferOutcome::Stopped:
        break;
    }
    // The XSLT library's messages follow what the run knows of its outcome.
    std::string details = m_result.m_strDetail;
    for (const std::string &message : messages)
        details += (details.empty() ? "" : "\n") + message;
    m_ui.ShowMessage(m_result.m_strText, details);
}

void CTransferThread::ShowMessage(const std::string &text, const std::string &detail) {
    const std::lock_guard<std::mutex> lock(m_mutex);
    m_shown.push_back({false, text, detail});
}

void CTransferThread::TransformationMessage(const std::string &text) {
    const std::lock_guard<std::mutex> lock(m_mutex);
    m_messages.push_back(text);
}

void CTransferThread::ShowError(const std::string &text) {
    const std::lock_guard<std::mutex> lock(m_mutex);
    m_shown.push_back({true, text, {}});
}

void CTransferThread::BeginWaitCursor() {
    QMetaObject::invokeMethod(
        this,
        [this] {
            if (m_bAbandoned)
                return;
            ++m_nWaitCursors;
            m_ui.BeginWaitCursor();
        },
        Qt::QueuedConnection);
}

void CTransferThread::EndWaitCursor() {
    QMetaObject::invokeMethod(
        this,
        [this] {
            if (m_bAbandoned || m_nWaitCursors == 0)
                return;
            --m_nWaitCursors;
            m_ui.EndWaitCursor();
        },
        Qt::QueuedConnection);
}

void CTransferThread::RowsFetched(unsigned long long rows) {
    m_nRows.store(rows);
    m_stage.store(EStage::Fetching);
}
