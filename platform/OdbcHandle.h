#pragma once

#include "String.h"

#include <sql.h>
#include <sqlext.h>

// One ODBC handle and its single owner; freed by the destructor.
class COdbcHandle {
public:
    COdbcHandle() = default;
    // Allocates a handle of `type` under `input`; raises CDBException when that fails.
    COdbcHandle(SQLSMALLINT type, SQLHANDLE input);
    ~COdbcHandle();
    COdbcHandle(COdbcHandle &&other) noexcept;
    COdbcHandle &operator=(COdbcHandle &&other) noexcept;
    COdbcHandle(const COdbcHandle &) = delete;
    COdbcHandle &operator=(const COdbcHandle &) = delete;

    SQLHANDLE Get() const { return m_handle; }
    SQLSMALLINT Type() const { return m_type; }
    explicit operator bool() const { return m_handle != SQL_NULL_HANDLE; }
    void Reset() noexcept;

private:
    SQLSMALLINT m_type = 0;
    SQLHANDLE m_handle = SQL_NULL_HANDLE;
};

// Raises CDBException with the handle's diagnostics when `rc` is not a success. `hide`, when
// not empty, is a secret that must not appear in the message as a value (MaskSecret).
void CheckOdbc(SQLRETURN rc, SQLSMALLINT type, SQLHANDLE handle, const char *call,
               const CString &hide = CString());

// `text` with the secret replaced by "****" wherever it stands as a password's value: after
// PWD= or Password= (in any letter case, quoted or in braces), as a driver echoes a connection
// string. Anywhere else it is a word of the driver's text ("password authentication failed
// for user ..."), and masking it there would only tell which word the password is.
CString MaskSecret(const CString &text, const CString &secret);
