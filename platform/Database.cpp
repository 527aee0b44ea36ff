#include "Database.h"

#include <climits>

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

} // namespace

bool CDatabase::OpenEx(const CString &dsn, const CString &user, const CString &password,
                       unsigned /*options*/, CRunContext * /*pContext*/) {
    Close();
    COdbcHandle env(SQL_HANDLE_ENV, SQL_NULL_HANDLE);
    CheckOdbc(SQLSetEnvAttr(env.Get(), SQL_ATTR_ODBC_VERSION,
                            reinterpret_cast<SQLPOINTER>(static_cast<SQLLEN>(SQL_OV_ODBC3)), 0),
              SQL_HANDLE_ENV, env.Get(), "SQLSetEnvAttr");
    COdbcHandle dbc(SQL_HANDLE_DBC, env.Get());
    CheckOdbc(SQLSetConnectAttr(
                  dbc.Get(), SQL_ATTR_LOGIN_TIMEOUT,
                  reinterpret_cast<SQLPOINTER>(static_cast<SQLULEN>(kLoginTimeoutSeconds)), 0),
              SQL_HANDLE_DBC, dbc.Get(), "SQLSetConnectAttr");
    CheckOdbc(SQLConnect(dbc.Get(), Chars(dsn), Length(dsn), Chars(user), Length(user),
                         Chars(password), Length(password)),
              SQL_HANDLE_DBC, dbc.Get(), "SQLConnect", password);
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
        if (m_bCanTransact &&
            SQL_SUCCEEDED(SQLGetInfo(m_dbc.Get(), SQL_DBMS_NAME, dbms, sizeof dbms, &dbmsLength))) {
            const CString name(reinterpret_cast<const char *>(dbms));
            m_bReadOnlyTransactions = name == "PostgreSQL" || name == "MariaDB" || name == "MySQL";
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
    // The connection handle goes before the environment it was made under.
    m_dbc.Reset();
    m_env.Reset();
}
