#pragma once

#include <exception>
#include <string>

class CUserInterface;

// Every exception the platform layer raises to the layers above it (ARCHITECTURE.md, "How
// errors travel"). A CException carries its own message, the text the user sees in the
// standard error box.
class CException : public std::exception {
public:
    explicit CException(std::string message) : m_strMessage(std::move(message)) {}
    const char *what() const noexcept override { return m_strMessage.c_str(); }
    // The message whole, as it was given.
    const std::string &GetMessage() const { return m_strMessage; }

    // Shows the standard error box with the error's own message, through the run's hooks.
    void ReportError(CUserInterface &ui) const;

private:
    std::string m_strMessage;
};

class CFileException : public CException {
public:
    using CException::CException;

    // "<what> <path>: <system's text>" for an errno value.
    static CFileException FromErrno(const char *action, const std::string &path, int error);
};

class CDBException : public CException {
public:
    // `bDriverText`: the message is the driver's diagnostics, in its words, which do not say
    // what the program was doing.
    CDBException(std::string message, std::string state, bool bDriverText = false)
        : CException(std::move(message)), m_strState(std::move(state)), m_bDriverText(bDriverText) {
    }
    // The SQLSTATE of the first diagnostic record, empty when the driver gave none.
    const std::string &GetState() const { return m_strState; }
    bool IsDriverText() const { return m_bDriverText; }
    // The same error with `line` before its message, on a line of its own, when the message is
    // the driver's alone; otherwise the error as it is.
    CDBException WithLineBefore(const std::string &line) const;

private:
    std::string m_strState;
    bool m_bDriverText;
};

class CMemoryException : public CException {
public:
    CMemoryException() : CException(kText) {}
    static const char kText[];
};

// Ends a run that a time limit stopped (CStopToken): a failure with its own message, like a
// database error.
class CTimeLimitException : public CException {
public:
    using CException::CException;
};

// Ends a run that the user stopped (CStopToken). No failure: the transfer command tells the
// user in the outcome box.
class CCancelledException : public std::exception {
public:
    const char *what() const noexcept override { return "Transport byl zrušen."; }
};

// Counts the allocations that found no memory. A library that turns running out of memory
// into a failure of its own, with an empty or unrelated message, is told apart by it: the
// count moved while the library worked.
void NoteMemoryRanOut() noexcept;
unsigned long MemoryRunOuts() noexcept;
