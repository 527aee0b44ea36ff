#pragma once

#include "platform/RunContext.h"
#include "platform/UserInterface.h"
#include "transfer/TransferCommand.h"

#include <QObject>

#include <atomic>
#include <map>
#include <memory>
#include <mutex>
#include <vector>

class CDatabase;
class QThread;

// The dialog's fields as they were when OK was pressed: the run reads these, never the
// widgets, which belong to the dialog's thread.
class CFieldSnapshot : public CTransferFields {
public:
    CFieldSnapshot() = default;
    // Overwrites the texts, the password among them, so they are not kept beyond the run.
    ~CFieldSnapshot() override;
    CFieldSnapshot(const CFieldSnapshot &) = delete;
    CFieldSnapshot &operator=(const CFieldSnapshot &) = delete;

    void SetFieldText(int nId, CString strText) { m_texts[nId] = std::move(strText); }
    void SetFromDatabaseChecked(bool bChecked) { m_bFromDatabase = bChecked; }
    CString GetFieldText(int nId) const override;
    bool IsFromDatabaseChecked() const override { return m_bFromDatabase; }

private:
    std::map<int, CString> m_texts;
    bool m_bFromDatabase = false;
};

// One transfer command on a thread of its own, so that the dialog keeps painting and can stop
// it. The core reaches the dialog only through the hooks below, over the run's context:
// progress and the cancel request pass through atomics, the busy cursor goes to the dialog's
// thread in order, and
// the boxes the command shows are kept and shown by the dialog after the run, in the order
// they came. `ui` shows them; it and `database` must outlive the run.
class CTransferThread : public QObject, private CUserInterface {
    Q_OBJECT
public:
    enum class Stage { Started, Fetching, Transforming, Writing };

    CTransferThread(std::unique_ptr<CTransferFields> fields, CDatabase &database,
                    CUserInterface &ui);
    // Stops the run, if it still goes, and waits for its thread.
    ~CTransferThread() override;
    CTransferThread(const CTransferThread &) = delete;
    CTransferThread &operator=(const CTransferThread &) = delete;

    void Start();
    // The run stops at its next check, and its waits wake; Finished() follows.
    void RequestCancel() { m_context.RequestCancel(); }
    bool IsCancelRequested() const { return m_context.IsCancelRequested(); }
    Stage GetStage() const { return m_stage.load(); }
    unsigned long long GetRows() const { return m_nRows.load(); }
    // After Finished(): waits for the thread, shows the kept boxes through `ui` and returns
    // the command's outcome.
    TransferOutcome Finish();

signals:
    // Delivered on the dialog's thread once the command is over.
    void Finished();

private:
    struct CShown {
        bool bError;
        std::string text;
        std::string detail;
    };

    void ShowMessage(const std::string &text, const std::string &detail) override;
    void ShowError(const std::string &text) override;
    void BeginWaitCursor() override;
    void EndWaitCursor() override;
    void RowsFetched(unsigned long long rows) override;
    void TransformationStarted() override { m_stage.store(Stage::Transforming); }
    void TransformationFinished() override { m_stage.store(Stage::Writing); }
    // Kept for the details of the next outcome box.
    void TransformationMessage(const std::string &text) override;

    void Run();

    std::unique_ptr<CTransferFields> m_fields;
    CDatabase &m_database;
    CUserInterface &m_ui;
    std::unique_ptr<QThread> m_pThread;
    TransferOutcome m_outcome = TransferOutcome::Exception;

    CRunContext m_context{*this};
    std::atomic<Stage> m_stage{Stage::Started};
    std::atomic<unsigned long long> m_nRows{0};
    std::mutex m_mutex; // guards m_shown and m_messages
    std::vector<CShown> m_shown;
    std::vector<std::string> m_messages;
};
