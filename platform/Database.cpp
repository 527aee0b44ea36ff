#include "Database.h"

#include "Deadline.h"
#include "String.h"

#include <algorithm>
#include <climits>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <thread>

CDatabase::~CDatabase() {
    Close();
}

namespace {

SQLSMALLINT Length(const CString &text) {
    return text.size() > SHRT_MAX ? SHRT_MAX : static_cast<SQLSMALLINT>(text.size());
}

SQLCHAR *Chars(const CString &text) {
    return reinterpret_cast<SQLCHAR *>(const_cast<char *>(text.c_str()));
}

// One connection attempt, shared by the thread that makes it and the run that waits for it.
// A run that gives up leaves it to the thread, which then closes and frees it.
struct CConnectAttempt {
    std::mutex m_mutex;
    std::condition_variable m_done;
    bool m_bDone = false;
    bool m_bAbandoned = false;
    SQLRETURN m_rc = SQL_ERROR;
    COdbcHandle m_env;
    COdbcHandle m_dbc;
    CString m_dsn, m_user, m_password;

    ~CConnectAttempt() { WipeText(m_password); }
};

void MakeAttempt(const std::shared_ptr<CConnectAttempt> &attempt) {
    CConnectAttempt &a = *attempt;
    const SQLRETURN rc = SQLConnect(a.m_dbc.Get(), Chars(a.m_dsn), Length(a.m_dsn), Chars(a.m_user),
                                    Length(a.m_user), Chars(a.m_password), Length(a.m_password));
    std::unique_lock<std::mutex> lock(a.m_mutex);
    a.m_rc = rc;
    a.m_bDone = true;
    if (!a.m_bAbandoned) {
        a.m_done.notify_all();
        return;
    }
    lock.unlock();
    if (SQL_SUCCEEDED(rc))
        SQLDisconnect(a.m_dbc.Get());
    a.m_dbc.Reset();
    a.m_env.Reset();
}

// Connects `dbc` on a thread of its own and waits until it is done, the limit passes or the run
// is stopped. Gives the diagnostics' handle back in `dbc` when the attempt ended.
SQLRETURN Connect(COdbcHandle &env, COdbcHandle &dbc, const CString &dsn, const CString &user,
                  const CString &password, CDeadlineTimer &deadlines) {
    CStopToken &stop = deadlines.StopToken();
    auto attempt = std::make_shared<CConnectAttempt>();
    attempt->m_env = std::move(env);
    attempt->m_dbc = std::move(dbc);
    attempt->m_dsn = dsn;
    attempt->m_user = user;
    attempt->m_password = password;
    const CDeadlineTimer::CDeadline deadline(deadlines, EStopReason::ConnectionTime,
                                             deadlines.Limits().m_nConnectionSeconds);
    const CStopToken::CWakeUp wakeUp(stop, [&attempt] {
        std::lock_guard<std::mutex> lock(attempt->m_mutex);
        attempt->m_done.notify_all();
    });
    std::thread thread(MakeAttempt, attempt);
    std::unique_lock<std::mutex> lock(attempt->m_mutex);
    attempt->m_done.wait(lock, [&] { return attempt->m_bDone || stop.IsCancelRequested(); });
    if (!attempt->m_bDone) {
        attempt->m_bAbandoned = true;
        lock.unlock();
        thread.detach();
        stop.ThrowCancelled();
    }
    lock.unlock();
    // Done: the thread ends at once, and with it what its libraries keep for each thread.
    thread.join();
    env = std::move(attempt->m_env);
    dbc = std::move(attempt->m_dbc);
    const SQLRETURN rc = attempt->m_rc;
    // A failure once the limit has passed is the limit's, whatever the driver says.
    if (!SQL_SUCCEEDED(rc) && deadline.Passed())
        deadlines.LimitPassed(EStopReason::ConnectionTime);
    if (stop.IsCancelRequested()) {
        if (SQL_SUCCEEDED(rc))
            SQLDisconnect(dbc.Get());
        stop.ThrowCancelled();
    }
    return rc;
}

} // namespace

bool CDatabase::OpenEx(const CString &dsn, const CString &user, const CString &password,
                       unsigned /*options*/, CDeadlineTimer *pDeadlines) {
    Close();
    CStopToken ownStop;
    CDeadlineTimer ownDeadlines(ownStop);
    CDeadlineTimer &deadlines = pDeadlines ? *pDeadlines : ownDeadlines;
    COdbcHandle env(SQL_HANDLE_ENV, SQL_NULL_HANDLE);
    CheckOdbc(SQLSetEnvAttr(env.Get(), SQL_ATTR_ODBC_VERSION,
                            reinterpret_cast<SQLPOINTER>(static_cast<SQLLEN>(SQL_OV_ODBC3)), 0),
              SQL_HANDLE_ENV, env.Get(), "SQLSetEnvAttr");
    COdbcHandle dbc(SQL_HANDLE_DBC, env.Get());
    // The driver's own timeout, where it has one, ends an attempt that the run gave up; a
    // little after the run's limit, so that the limit's own text is what the user sees.
    const SQLULEN limit = deadlines.Limits().m_nConnectionSeconds;
    const SQLULEN seconds = limit > 0 ? limit + 2 : 0;
    CheckOdbc(SQLSetConnectAttr(dbc.Get(), SQL_ATTR_LOGIN_TIMEOUT,
                                reinterpret_cast<SQLPOINTER>(seconds), 0),
              SQL_HANDLE_DBC, dbc.Get(), "SQLSetConnectAttr");
    CheckOdbc(Connect(env, dbc, dsn, user, password, deadlines), SQL_HANDLE_DBC, dbc.Get(),
              "SQLConnect", password);
    m_env = std::move(env);
    m_dbc = std::move(dbc);
    m_bOpen = true;
    try {
        SQLUSMALLINT transactions = SQL_TC_NONE;
        CheckOdbc(
            SQLGetInfo(m_dbc.Get(), SQL_TXN_CAPABLE, &transactions, sizeof transactions, nullptr),
            SQL_HANDLE_DBC, m_dbc.Get(), "SQLGetInfo");
        if (transactions != SQL_TC_NONE) {
            CheckOdbc(SQLSetConnectAttr(
                          m_dbc.Get(), SQL_ATTR_AUTOCOMMIT,
                          reinterpret_cast<SQLPOINTER>(static_cast<SQLULEN>(SQL_AUTOCOMMIT_OFF)),
                          SQL_IS_UINTEGER),
                      SQL_HANDLE_DBC, m_dbc.Get(), "SQLSetConnectAttr");
            m_bCanTransact = true;
        }
        // psqlODBC accepts SQL_ATTR_ACCESS_MODE and ignores it: the database is told itself.
        SQLCHAR dbms[64] = {0};
        SQLSMALLINT dbmsLength = 0;
        if (SQL_SUCCEEDED(SQLGetInfo(m_dbc.Get(), SQL_DBMS_NAME, dbms, sizeof dbms, &dbmsLength))) {
            const CString name(reinterpret_cast<const char *>(dbms));
            m_bPostgreSql = name == "PostgreSQL";
            m_bReadOnlyTransactions =
                m_bCanTransact && (name == "PostgreSQL" || name == "MariaDB" || name == "MySQL");
        }
        SQLUSMALLINT moreResults = SQL_FALSE;
        m_bMoreResults =
            SQL_SUCCEEDED(SQLGetFunctions(m_dbc.Get(), SQL_API_SQLMORERESULTS, &moreResults)) &&
            moreResults == SQL_TRUE;
    } catch (...) {
        Close();
        throw;
    }
    return true;
}

void CDatabase::Rollback() noexcept {
    if (m_bOpen && m_bCanTransact)
        SQLEndTran(SQL_HANDLE_DBC, m_dbc.Get(), SQL_ROLLBACK);
}

void CDatabase::BeginReadOnlyTransaction() {
    Rollback();
    if (!m_bOpen || !m_bReadOnlyTransactions)
        return;
    // The same words for both: PostgreSQL sets the transaction the driver has just begun for
    // it, MariaDB and MySQL the next one, which is the statement's.
    static const char kReadOnly[] = "SET TRANSACTION READ ONLY";
    const COdbcHandle stmt(SQL_HANDLE_STMT, m_dbc.Get());
    CheckOdbc(SQLExecDirect(stmt.Get(), reinterpret_cast<SQLCHAR *>(const_cast<char *>(kReadOnly)),
                            SQL_NTS),
              SQL_HANDLE_STMT, stmt.Get(), "SQLExecDirect");
}

void CDatabase::Close() noexcept {
    if (m_bOpen) {
        // Some drivers refuse to disconnect in the middle of a transaction, and nothing done
        // on this connection is ever kept.
        Rollback();
        SQLDisconnect(m_dbc.Get());
    }
    m_bOpen = false;
    m_bCanTransact = false;
    m_bMoreResults = false;
    m_bReadOnlyTransactions = false;
    m_bPostgreSql = false;
    // The connection handle goes before the environment it was made under.
    m_dbc.Reset();
    m_env.Reset();
}
