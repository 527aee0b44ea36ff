#pragma once

#include "String.h"

#include <sql.h>
#include <sqlext.h>

#include <vector>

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
// not empty, is a secret that must not appear in the message; `names` are the texts around it
// (the user name, the data source name), which the message may show whole.
void CheckOdbc(SQLRETURN rc, SQLSMALLINT type, SQLHANDLE handle, const char *call,
               const CString &hide = CString(), const std::vector<CString> &names = {});

// `text` with each occurrence of `secret` replaced by "****". An occurrence that is part of one
// of `names` is that name and stays: masking it would tell that the secret equals the name.
// One that follows a password keyword (PWD=, Password=) is the secret and always goes.
// Secrets shorter than three characters would match ordinary words, so they go only there.
CString MaskSecret(const CString &text, const CString &secret, const std::vector<CString> &names);
