#include "TransferCommand.h"

#include "Transport.h"
#include "platform/DataSources.h"
#include "platform/Database.h"
#include "platform/Exceptions.h"
#include "platform/RunContext.h"
#include "platform/String.h"
#include "res/resource.h"

#include <dlfcn.h>
#include <exception>
#include <malloc.h>
#include <new>

const char kTransferSucceededText[] = "Transport proběhl v pořádku!";
const char kUnexpectedErrorText[] = "An unexpected error ended the transfer.";
const char kEmptyStylesheetFieldText[] = "pole „XSLT soubor“ není vyplněno";

namespace {

// Closes the connection when the command leaves, however it leaves.
class CConnectionCloser {
public:
    explicit CConnectionCloser(CDatabase &database) : m_database(database) {}
    ~CConnectionCloser() { m_database.Close(); }
    CConnectionCloser(const CConnectionCloser &) = delete;
    CConnectionCloser &operator=(const CConnectionCloser &) = delete;

private:
    CDatabase &m_database;
};

// The failed run's detail, or, for a stylesheet never named, the field to fill in.
CString ErrorDetail(const CTransferRequest &request, const CTransport &transport) {
    CString detail = transport.GetErrorDetail();
    if (detail.empty() && transport.IsStylesheetMissing())
        detail = request.m_strMissingStylesheet;
    return detail;
}

// The line before a connection's error: which data source, and where its name was looked up.
CString ConnectionErrorLine(const CString &strDsn) {
    const CDataSourceFiles files = DataSourceFiles();
    return Format("Chyba při připojení ke zdroji dat ODBC '%s' (zdroje dat se hledají v %s%s a "
                  "%s):",
                  strDsn.c_str(), files.m_strUser.c_str(),
                  files.m_bUserFromEnvironment ? " ($ODBCINI)" : "", files.m_strSystem.c_str());
}

// Connects, or raises the error with the line that says what failed before it. A report never
// needs a new database: an SQLite data source whose file is missing is refused before the
// driver would create it empty.
bool Connect(CDatabase &database, const CString &strDsn, const CString &strUser,
             const CString &strPassword, CDeadlineTimer &deadlines) {
    try {
        const CString missing = MissingDatabaseFile(strDsn);
        if (!missing.empty())
            throw CDBException(Format("Soubor databáze %s neexistuje.", missing.c_str()), "08001");
        return database.OpenEx(strDsn, strUser, strPassword, 0, &deadlines);
    } catch (const CDBException &e) {
        throw CDBException(ConnectionErrorLine(strDsn) + "\n" + e.what(), e.GetState());
    }
}

CTransferResult RunOnce(CTransferRequest &request, CDatabase &database, CRunContext &context) {
    CTransport transport(context);
    transport.SetXmlFile(request.m_strXmlFile);
    transport.SetXsltFile(request.m_strXsltFile);
    transport.SetResultFile(request.m_strResultFile);
    transport.SetStylesheetParams(request.m_params);
    transport.SetStrict(request.m_bStrict);
    transport.SetNoNetwork(request.m_bNoNetwork);
    transport.SetEndsProgram(request.m_bEndsProgram);

    bool bResult;
    if (request.m_bFromDatabase) {
        transport.SetSqlFile(request.m_strSqlFile);
        CConnectionCloser closer(database);
        const bool bConnected = Connect(database, request.m_strDsn, request.m_strUser,
                                        request.m_password.Get(), context.Deadlines());
        request.m_password.Forget();
        if (!bConnected)
            return {ETransferOutcome::NotConnected, {}, {}};
        bResult = transport.RunDatabaseMode(&database, request.m_strTable, request.m_strSql);
    } else {
        bResult = transport.RunFileMode();
    }
    if (bResult)
        return {ETransferOutcome::Succeeded, kTransferSucceededText, {}};
    return {ETransferOutcome::Failed, transport.GetErrorText(), ErrorDetail(request, transport)};
}

// What ended the command, for its box. A text that cannot be made (no memory left for it)
// leaves the box empty and takes nothing more with it.
CTransferResult ReportFailure(const std::exception_ptr &failure) noexcept {
    CTransferResult result;
    try {
        try {
            std::rethrow_exception(failure);
        } catch (const CCancelledException &e) {
            // Stopped by the user: an outcome like the others, in the outcome box.
            result.m_outcome = ETransferOutcome::Stopped;
            result.m_strText = e.what();
        } catch (const CException &e) {
            result.m_strText = e.GetMessage();
        } catch (const std::bad_alloc &) {
            result.m_strText = CMemoryException::kText;
        } catch (const std::exception &e) {
            result.m_strText = e.what();
        } catch (...) {
            result.m_strText = kUnexpectedErrorText;
        }
    } catch (...) {
    }
    return result;
}

} // namespace

CSecretText &CSecretText::operator=(CSecretText &&other) noexcept {
    if (this != &other) {
        Forget();
        m_text = std::move(other.m_text);
        other.Forget();
    }
    return *this;
}

void CSecretText::Take(CString &text) noexcept {
    Forget();
    m_text = std::move(text);
    WipeText(text);
}

CTransferRequest ReadTransferRequest(const CFieldText &fieldText, bool bFromDatabase) {
    CTransferRequest request;
    request.m_bFromDatabase = bFromDatabase;
    request.m_strXmlFile = fieldText(IDC_XML_FILE);
    request.m_strXsltFile = fieldText(IDC_XSLT_FILE);
    request.m_strResultFile = fieldText(IDC_RESULT_FILE);
    if (bFromDatabase) {
        request.m_strDsn = fieldText(IDC_DSN);
        request.m_strUser = fieldText(IDC_USER);
        CString strPassword = fieldText(IDC_PASSWORD);
        request.m_password.Take(strPassword);
        request.m_strSql = fieldText(IDC_SQL);
        request.m_strTable = fieldText(IDC_TABLE);
    }
    return request;
}

// mimalloc, when the program uses it, keeps freed memory for a while unless told; the C
// library's malloc keeps its heap top.
void GiveMemoryBack() {
    using CCollect = void (*)(bool);
    if (const auto collect = reinterpret_cast<CCollect>(::dlsym(RTLD_DEFAULT, "mi_collect")))
        collect(true);
    else
        ::malloc_trim(0);
}

CTransferResult RunTransferCommand(CTransferRequest &request, CDatabase &database,
                                   CRunContext &context) noexcept {
    CTransferResult result;
    try {
        result = RunOnce(request, database, context);
    } catch (...) {
        database.Close();
        result = ReportFailure(std::current_exception());
    }
    // Also when the connection was never tried.
    request.m_password.Forget();
    return result;
}
