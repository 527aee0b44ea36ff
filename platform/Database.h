#pragma once

#include "OdbcHandle.h"
#include "String.h"

// A connection to an ODBC data source. Constructed closed; the destructor closes it.
class CDatabase {
public:
    static constexpr SQLUINTEGER kLoginTimeoutSeconds = 15;

    CDatabase() = default;
    ~CDatabase();
    CDatabase(const CDatabase &) = delete;
    CDatabase &operator=(const CDatabase &) = delete;

    // Connects to the data source `dsn` as `user` with `password`. The three values reach the
    // driver manager separately (SQLConnect), so no character in any of them can add or change
    // a connection attribute. Returns true when connected; raises CDBException with the
    // driver's diagnostics when the connection cannot be made, leaving the object closed.
    // `options` is accepted for the caller's sake; only 0 is used.
    bool OpenEx(const CString &dsn, const CString &user, const CString &password,
                unsigned options = 0);
    bool IsOpen() const { return m_bOpen; }
    void Close() noexcept;

    SQLHDBC GetConnectionHandle() const { return m_dbc.Get(); }

private:
    COdbcHandle m_env;
    COdbcHandle m_dbc;
    bool m_bOpen = false;
};
