#include "BatchOptions.h"

#include "res/resource.h"

#include <xercesc/util/XMLChar.hpp>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

const char kBatchVersion[] = "ubix-batch " UBIX_VERSION;

const char kStandardOutputPath[] = "/dev/stdout";

const char kBatchUsage[] =
    "Usage: ubix-batch [--database] [--dsn NAME] [--user NAME] [--sql TEXT | --sql-file PATH]\n"
    "                  [--table NAME] [--xml PATH] [--xslt PATH] [--result PATH]\n"
    "                  [--param NAME=VALUE]... [--quiet]\n"
    "                  [--timeout SECONDS] [--connect-timeout SECONDS]\n"
    "       ubix-batch --help | --version\n"
    "\n"
    "Runs one Ubix transfer without a window: the XML is transformed with an XSLT stylesheet\n"
    "and the result written to a file.\n"
    "\n"
    "File mode (the default): --xml names an existing XML file; it is transformed with the\n"
    "stylesheet --xslt and the result written to --result.\n"
    "\n"
    "Database mode (--database): connects to the ODBC data source --dsn as --user, runs the\n"
    "statement --sql (it must begin with SELECT), turns the rows into an XML document\n"
    "<vertano_data> with one element named --table per row and one lower-cased element per\n"
    "column, saves it as windows-1250 XML to --xml when given, transforms it with --xslt and\n"
    "writes the result to --result when given.\n"
    "\n"
    "Options:\n"
    "  --database      take the data from the ODBC data source (without it the database\n"
    "                  options --dsn, --user, --sql, --sql-file and --table are ignored)\n"
    "  --dsn NAME      ODBC data source name, as defined in $ODBCINI, ~/.odbc.ini or\n"
    "                  /etc/odbc.ini\n"
    "  --user NAME     user name for the data source\n"
    "  --sql TEXT      the SELECT statement\n"
    "  --sql-file PATH read the SELECT statement from a file, whole; - reads standard input\n"
    "  --table NAME    element name for each row\n"
    "  --xml PATH      XML file: the input in file mode, the saved document in database mode\n"
    "  --xslt PATH     XSLT stylesheet file\n"
    "  --result PATH   result file; when empty the result is not written; - writes it to\n"
    "                  standard output\n"
    "  --param NAME=VALUE\n"
    "                  set the stylesheet's top-level parameter NAME to the string VALUE\n"
    "                  (xsl:param); may be repeated\n"
    "  --quiet         do not print the success line\n"
    "  --timeout SECONDS\n"
    "                  časový limit SQL příkazu od spuštění po poslední načtený řádek;\n"
    "                  výchozí 0 je bez limitu; po jeho překročení transport skončí\n"
    "                  chybou se stavem 2 a nic nezapíše\n"
    "  --connect-timeout SECONDS\n"
    "                  časový limit připojení k databázi; výchozí 30, 0 je bez limitu;\n"
    "                  po jeho překročení transport skončí chybou se stavem 2\n"
    "  -h, --help      show this text\n"
    "  -V, --version   show the version\n"
    "\n"
    "Every value is taken whole and unchanged; an option not given is an empty value.\n"
    "--name=value works as well as --name value.\n"
    "The password is read from the environment variable UBIX_PASSWORD, never from the\n"
    "command line.\n"
    "\n"
    "Exit status: 0 the transfer succeeded (\"Transport proběhl v pořádku!\" on standard\n"
    "output, on standard error with --result -); 1 the transfer failed (its error text on\n"
    "standard error); 2 a connection, statement, read or write error ended it (the error's\n"
    "message on standard error); 64 bad usage.\n";

namespace {

// Options that take a value and are neither a dialog field nor taken whole.
constexpr int kSqlFileOption = -1;
constexpr int kParamOption = -2;
constexpr int kTimeoutOption = -3;
constexpr int kConnectTimeoutOption = -4;

struct COptionName {
    const char *name;
    int nId;
};

const COptionName kValueOptions[] = {
    {"--dsn", IDC_DSN},
    {"--user", IDC_USER},
    {"--sql", IDC_SQL},
    {"--sql-file", kSqlFileOption},
    {"--table", IDC_TABLE},
    {"--xml", IDC_XML_FILE},
    {"--xslt", IDC_XSLT_FILE},
    {"--result", IDC_RESULT_FILE},
    {"--param", kParamOption},
    {"--timeout", kTimeoutOption},
    {"--connect-timeout", kConnectTimeoutOption},
};

CBatchOptions Usage(CString problem) {
    CBatchOptions options;
    options.action = CBatchOptions::Action::Usage;
    options.strProblem = std::move(problem);
    return options;
}

CBatchOptions Only(CBatchOptions::Action action) {
    CBatchOptions options;
    options.action = action;
    return options;
}

// Why a parameter's name cannot be used, or empty when it can. The stylesheet declares it
// with xsl:param, so it is a QName; the transformer binds a name without any namespace
// declarations, so one with a prefix could never match.
CString ParamNameProblem(const CString &name) {
    using XERCES_CPP_NAMESPACE::XMLChar1_0;
    std::u16string wide;
    const bool bReadable = AppendUtf8ToUtf16(name.data(), name.size(), wide) && !wide.empty();
    if (bReadable && XMLChar1_0::isValidNCName(wide.c_str(), wide.size()))
        return CString();
    if (bReadable && XMLChar1_0::isValidQName(wide.c_str(), wide.size()))
        return Format("parameter name '%s' has a namespace prefix, which is not supported",
                      name.c_str());
    return Format("'%s' is not a valid parameter name", name.c_str());
}

// A whole number of seconds, 0 to INT_MAX.
bool ParseSeconds(const CString &text, unsigned &seconds) {
    if (text.empty() || text.size() > 10 || text.find_first_not_of("0123456789") != CString::npos)
        return false;
    const unsigned long long value = std::stoull(text);
    if (value > static_cast<unsigned long long>(INT_MAX))
        return false;
    seconds = static_cast<unsigned>(value);
    return true;
}

bool ReadAll(int fd, CString &text) {
    char buffer[65536];
    for (;;) {
        const ssize_t got = ::read(fd, buffer, sizeof buffer);
        if (got == 0)
            return true;
        if (got < 0) {
            if (errno == EINTR)
                continue;
            return false;
        }
        text.append(buffer, static_cast<size_t>(got));
    }
}

} // namespace

CBatchOptions ParseBatchOptions(const std::vector<CString> &args) {
    CBatchOptions options;
    bool bSqlGiven = false;
    for (size_t i = 0; i < args.size(); ++i) {
        const CString &arg = args[i];
        if (arg == "--help" || arg == "-h")
            return Only(CBatchOptions::Action::Help);
        if (arg == "--version" || arg == "-V")
            return Only(CBatchOptions::Action::Version);
        if (arg == "--database") {
            options.bFromDatabase = true;
            continue;
        }
        if (arg == "--quiet") {
            options.bQuiet = true;
            continue;
        }
        const COptionName *match = nullptr;
        CString value;
        bool bHasValue = false;
        for (const COptionName &option : kValueOptions) {
            const CString name = option.name;
            if (arg == name) {
                match = &option;
            } else if (arg.compare(0, name.size() + 1, name + "=") == 0) {
                match = &option;
                value = arg.substr(name.size() + 1);
                bHasValue = true;
            }
            if (match)
                break;
        }
        if (match == nullptr)
            return Usage(Format("unknown option '%s'", arg.c_str()));
        if (!bHasValue) {
            if (i + 1 >= args.size())
                return Usage(Format("option '%s' needs a value", arg.c_str()));
            value = args[++i];
        }
        switch (match->nId) {
        case kSqlFileOption:
            options.strSqlFile = value;
            options.bSqlFromFile = true;
            break;
        case kParamOption: {
            const size_t equals = value.find('=');
            if (equals == CString::npos)
                return Usage(Format("option '--param' needs NAME=VALUE, not '%s'", value.c_str()));
            CString name = value.substr(0, equals);
            CString problem = ParamNameProblem(name);
            if (!problem.empty())
                return Usage(std::move(problem));
            std::u16string wide;
            if (!AppendUtf8ToUtf16(value.data() + equals + 1, value.size() - equals - 1, wide))
                return Usage(Format("the value of parameter '%s' is not UTF-8 text", name.c_str()));
            auto &params = options.params;
            params.erase(std::remove_if(params.begin(), params.end(),
                                        [&](const auto &param) { return param.first == name; }),
                         params.end());
            params.emplace_back(std::move(name), value.substr(equals + 1));
            break;
        }
        case kTimeoutOption:
        case kConnectTimeoutOption: {
            CTimeLimits &limits = options.limits;
            unsigned &seconds =
                match->nId == kTimeoutOption ? limits.nStatementSeconds : limits.nConnectionSeconds;
            if (!ParseSeconds(value, seconds))
                return Usage(Format("volba '%s' potřebuje počet sekund (0 až %d), ne '%s'",
                                    match->name, INT_MAX, value.c_str()));
            break;
        }
        case IDC_RESULT_FILE:
            options.fields[IDC_RESULT_FILE] = value == "-" ? CString(kStandardOutputPath) : value;
            break;
        default:
            bSqlGiven = bSqlGiven || match->nId == IDC_SQL;
            options.fields[match->nId] = value;
            break;
        }
    }
    if (bSqlGiven && options.bSqlFromFile)
        return Usage("options '--sql' and '--sql-file' cannot be used together");
    return options;
}

void LoadSqlFile(CBatchOptions &options) {
    if (options.action != CBatchOptions::Action::Transfer || !options.bFromDatabase ||
        !options.bSqlFromFile)
        return;
    CString sql;
    bool bRead;
    int error;
    if (options.strSqlFile == "-") {
        bRead = ReadAll(STDIN_FILENO, sql);
        error = errno;
    } else {
        const int fd = ::open(options.strSqlFile.c_str(), O_RDONLY | O_CLOEXEC);
        bRead = fd >= 0 && ReadAll(fd, sql);
        error = errno;
        if (fd >= 0)
            ::close(fd);
    }
    if (!bRead) {
        options = Usage(Format("cannot read the SQL file '%s': %s", options.strSqlFile.c_str(),
                               std::strerror(error)));
        return;
    }
    options.fields[IDC_SQL] = std::move(sql);
}
