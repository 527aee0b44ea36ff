#pragma once

#include "platform/String.h"
#include "transfer/Transport.h"

#include <functional>
#include <utility>

class CDatabase;
class CRunContext;

// A text of which no copy is left behind: it is overwritten when it is forgotten, replaced or
// destroyed, and moving it overwrites the one it came from. It cannot be copied.
class CSecretText {
public:
    CSecretText() = default;
    ~CSecretText() { Forget(); }
    CSecretText(const CSecretText &) = delete;
    CSecretText &operator=(const CSecretText &) = delete;
    CSecretText(CSecretText &&other) noexcept : m_text(std::move(other.m_text)) { other.Forget(); }
    CSecretText &operator=(CSecretText &&other) noexcept;

    // Takes the text of `text`, which is overwritten: a moved short string leaves its bytes
    // behind in the one it came from.
    void Take(CString &text) noexcept;
    const CString &Get() const { return m_text; }
    void Forget() noexcept { WipeText(m_text); }

private:
    CString m_text;
};

// The detail of a failure for want of a stylesheet, in the dialog: its field is empty.
extern const char kEmptyStylesheetFieldText[];

// One transfer as the user asked for it: the dialog's fields, or the batch program's options.
struct CTransferRequest {
    // The database check box: the rows of the SQL statement, not the XML file, are the data.
    bool m_bFromDatabase = false;
    CString m_strXmlFile;
    CString m_strXsltFile;
    CString m_strResultFile;
    // Database mode only.
    CString m_strDsn;
    CString m_strUser;
    CSecretText m_password;
    CString m_strSql;
    CString m_strTable;
    // Parameters for the stylesheet; the dialog has none.
    CStylesheetParams m_params;
    // The file the SQL text was read from, which the run must not overwrite; the dialog has
    // none.
    CString m_strSqlFile;
    // Whether a warning of the XSLT library, or a stylesheet without a single XSLT element,
    // fails the transfer; the dialog has no such rule.
    bool m_bStrict = false;
    // Nothing is fetched from the network (the batch program's --no-net); the dialog fetches.
    bool m_bNoNetwork = false;
    // The program ends as soon as the run is over (the batch program): what the run holds is
    // left to the system, which frees it at once, instead of being taken apart piece by piece.
    bool m_bEndsProgram = false;
    // What a failure for want of a stylesheet adds as its detail: the field, as the user knows
    // it.
    CString m_strMissingStylesheet = kEmptyStylesheetFieldText;
};

// Reads a request from fields given by control id (`res/resource.h`), as the dialog's OK does:
// the three file fields, then in database mode the five database fields, each once and in
// this order. Every text is taken whole; the password text `fieldText` gives is overwritten
// once taken.
using CFieldText = std::function<CString(int nId)>;
CTransferRequest ReadTransferRequest(const CFieldText &fieldText, bool bFromDatabase);

enum class ETransferOutcome {
    Succeeded,    // the run returned true
    Failed,       // the run returned false, with its error text
    NotConnected, // the connection was refused without an error, and there is nothing to show;
                  // the connection raises its errors, so this does not happen today
    Exception,    // an error raised as an exception ended the command
    Stopped,      // the user stopped the run; nothing more was written
};

// How a transfer ended, and what the program shows of it. Succeeded, Failed and Stopped are
// told in the outcome box (one OK button, exclamation icon), Exception in the error box (stop
// icon), NotConnected not at all.
struct CTransferResult {
    ETransferOutcome m_outcome = ETransferOutcome::Exception;
    // The box's text: the success message, the run's error text, the stop's, or the error's own
    // message. Empty only when not even that could be made (no memory left for it).
    CString m_strText;
    // For Failed, what the program knows beyond the text (the file and the system's reason, or
    // the field to fill in), shown on request; often empty, and empty for the others.
    CString m_strDetail;
};

// What OK does: one transfer of `request`, in database mode with the connection opened from
// the three connection fields and closed on every way out. The password of `request` is
// overwritten as soon as the connection is made or has failed. Progress, and the boxes a run
// shows on its way, go through the hooks of `context`, which also stops the run. Every error
// ends here, in the result; nothing escapes.
CTransferResult RunTransferCommand(CTransferRequest &request, CDatabase &database,
                                   CRunContext &context) noexcept;

extern const char kTransferSucceededText[];
// The error box's text for a failure that carries no message of its own.
extern const char kUnexpectedErrorText[];

// Hands the memory the allocator keeps but no longer needs back to the system. A transfer of
// many rows leaves hundreds of megabytes so; the dialog keeps running after it, while the batch
// program ends at once and would only pay for the work.
void GiveMemoryBack();
