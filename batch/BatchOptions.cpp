#include "BatchOptions.h"

#include "res/resource.h"

const char kBatchVersion[] = "ubix-batch 1.0.0.1";

const char kBatchUsage[] =
    "Usage: ubix-batch [--database] [--dsn NAME] [--user NAME] [--sql TEXT] [--table NAME]\n"
    "                  [--xml PATH] [--xslt PATH] [--result PATH]\n"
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
    "  --database      take the data from the ODBC data source (without it the five\n"
    "                  database options are ignored)\n"
    "  --dsn NAME      ODBC data source name, as defined in $ODBCINI, ~/.odbc.ini or\n"
    "                  /etc/odbc.ini\n"
    "  --user NAME     user name for the data source\n"
    "  --sql TEXT      the SELECT statement\n"
    "  --table NAME    element name for each row\n"
    "  --xml PATH      XML file: the input in file mode, the saved document in database mode\n"
    "  --xslt PATH     XSLT stylesheet file\n"
    "  --result PATH   result file; when empty the result is not written\n"
    "  --help          show this text\n"
    "  --version       show the version\n"
    "\n"
    "Every value is taken whole and unchanged; an option not given is an empty value.\n"
    "The password is read from the environment variable UBIX_PASSWORD, never from the\n"
    "command line.\n"
    "\n"
    "Exit status: 0 the transfer succeeded (\"Transport proběhl v pořádku!\" on standard\n"
    "output); 1 the transfer failed (its error text on standard error); 2 a connection,\n"
    "statement, read or write error ended it (the error's message on standard error);\n"
    "64 bad usage.\n";

namespace {

struct COptionName {
    const char *name;
    int nId;
};

const COptionName kValueOptions[] = {
    {"--dsn", IDC_DSN},
    {"--user", IDC_USER},
    {"--sql", IDC_SQL},
    {"--table", IDC_TABLE},
    {"--xml", IDC_XML_FILE},
    {"--xslt", IDC_XSLT_FILE},
    {"--result", IDC_RESULT_FILE},
};

CBatchOptions Usage(CString problem) {
    CBatchOptions options;
    options.action = CBatchOptions::Action::Usage;
    options.strProblem = std::move(problem);
    return options;
}

} // namespace

CBatchOptions ParseBatchOptions(const std::vector<CString> &args) {
    CBatchOptions options;
    for (size_t i = 0; i < args.size(); ++i) {
        const CString &arg = args[i];
        if (arg == "--help")
            return CBatchOptions{CBatchOptions::Action::Help, false, {}, {}};
        if (arg == "--version")
            return CBatchOptions{CBatchOptions::Action::Version, false, {}, {}};
        if (arg == "--database") {
            options.bFromDatabase = true;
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
        options.fields[match->nId] = value;
    }
    return options;
}
