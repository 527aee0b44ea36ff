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
                       unsigned /*options*/) {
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
    return true;
}

void CDatabase::Close() noexcept {
    if (m_bOpen)
        SQLDisconnect(m_dbc.Get());
    m_bOpen = false;
    // The connection handle goes before the environment it was made under.
    m_dbc.Reset();
    m_env.Reset();
}
