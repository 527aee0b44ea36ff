/*
 * Turns the arguments of the batch program into one CBatchOptions and then fetches the SQL text
 * and the password that the options name only by path. ParseBatchOptions opens no file; the two
 * loaders run after it and act only on a transfer from the database. Any refusal, in the parser or
 * a loader, replaces the whole object by a Usage one with the problem text, so m_action has to be
 * looked at again after each step, and a loader called after a refusal does nothing. The password
 * stays outside the options in a string of its own. TakePasswordFromEnvironment overwrites that
 * string, so it has to run before LoadPasswordFile for the file to take precedence.
 */
#include "BatchOptions.h"

#include "platform/File.h"
#include "res/resource.h"
#include "xml/document/XmlName.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

// UBIX_VERSION has to be a string literal, as it is joined to the text at compile time.
const char kBatchVersion[] = "ubix-batch " UBIX_VERSION;

// A "-" given to --result or --xml is stored as one of these paths.
const char kStandardOutputPath[] = "/dev/stdout";
const char kStandardInputPath[] = "/dev/stdin";

// Written by hand: an option added to kValueOptions or to the flags in ParseBatchOptions needs its
// lines here too.
const char kBatchUsage[] =
    "Použití: ubix-batch [--database] [--dsn NÁZEV] [--user NÁZEV]\n"
    "                    [--password-file CESTA]\n"
    "                    [--sql TEXT | --sql-file CESTA] [--table NÁZEV]\n"
    "                    [--xml CESTA] [--xslt CESTA] [--result CESTA]\n"
    "                    [--param NÁZEV=HODNOTA]... [--quiet] [--strict] [--verbose]\n"
    "                    [--timeout SEKUNDY] [--connect-timeout SEKUNDY] [--no-net]\n"
    "         ubix-batch --help | --version\n"
    "\n"
    "Spustí jeden transport Ubix bez okna: XML převede stylem XSLT a výsledek zapíše\n"
    "do souboru.\n"
    "\n"
    "Ze souboru (bez --database): --xml je existující XML soubor; převede se stylem\n"
    "--xslt a výsledek se zapíše do --result, jinak na standardní výstup.\n"
    "\n"
    "Z databáze (--database): připojí se ke zdroji dat ODBC --dsn jako uživatel\n"
    "--user, provede příkaz --sql (musí začínat slovem SELECT) a z řádků vytvoří XML\n"
    "dokument <vertano_data> s prvkem --table pro každý řádek a v něm prvkem pro\n"
    "každý sloupec (název sloupce malými písmeny). Dokument uloží jako XML\n"
    "v kódování windows-1250 do --xml, je-li zadán, převede ho stylem --xslt\n"
    "a výsledek zapíše do --result, jinak na standardní výstup.\n"
    "\n"
    "Přepínače:\n"
    "  --database      data ze zdroje dat ODBC (bez něj se přepínače --dsn, --user,\n"
    "                  --password-file, --sql, --sql-file a --table nepoužijí)\n"
    "  --dsn NÁZEV     název zdroje dat ODBC, jak ho uvádí $ODBCINI, ~/.odbc.ini\n"
    "                  nebo /etc/odbc.ini\n"
    "  --user NÁZEV    uživatel zdroje dat\n"
    "  --password-file CESTA\n"
    "                  heslo z prvního řádku souboru, který smí číst jen jeho\n"
    "                  vlastník (chmod 600); má přednost před UBIX_PASSWORD\n"
    "  --sql TEXT      příkaz SELECT\n"
    "  --sql-file CESTA\n"
    "                  příkaz SELECT ze souboru, celý; - čte standardní vstup\n"
    "  --table NÁZEV   název prvku pro každý řádek; při převodu z databáze povinný\n"
    "  --xml CESTA     XML soubor: vstup při převodu ze souboru, uložený dokument\n"
    "                  při převodu z databáze; -: standardní vstup, při převodu\n"
    "                  z databáze standardní výstup\n"
    "  --xslt CESTA    soubor se stylem XSLT\n"
    "  --result CESTA  výsledný soubor; nezadaný nebo -: výsledek na standardní\n"
    "                  výstup; prázdný: výsledek se nezapíše\n"
    "  --param NÁZEV=HODNOTA\n"
    "                  nastaví parametr stylu NÁZEV (xsl:param nejvyšší úrovně)\n"
    "                  na text HODNOTA; lze opakovat\n"
    "  --quiet         nevypisuje řádek o úspěchu\n"
    "  --verbose       vypíše na standardní chybový výstup, zda se řádky převádějí\n"
    "                  po jednom, nebo přes celý dokument, a proč\n"
    "  --strict        varování knihovny XSLT (např. neznámá proměnná) nebo styl bez\n"
    "                  jediného prvku XSLT ukončí transport chybou; výsledek se\n"
    "                  nezapíše\n"
    "  --timeout SEKUNDY\n"
    "                  časový limit SQL příkazu od spuštění po poslední načtený řádek;\n"
    "                  výchozí 0 je bez limitu; po jeho překročení transport skončí\n"
    "                  chybou se stavem 2 a nic nezapíše\n"
    "  --connect-timeout SEKUNDY\n"
    "                  časový limit připojení k databázi; výchozí 30, 0 je bez limitu;\n"
    "                  po jeho překročení transport skončí chybou se stavem 2; platí\n"
    "                  i pro čtení adres http:, https: a ftp: (připojení a každé\n"
    "                  čekání na další data)\n"
    "  --no-net        nečte nic ze sítě: adresa, která není místní soubor (DOCTYPE,\n"
    "                  xsl:include, xsl:import, document()), je chyba\n"
    "  -h, --help      vypíše tento text\n"
    "  -V, --version   vypíše verzi\n"
    "\n"
    "Každá hodnota se bere celá a beze změny; nezadaný přepínač je prázdná hodnota.\n"
    "--přepínač=hodnota platí stejně jako --přepínač hodnota.\n"
    "Heslo se čte ze souboru --password-file nebo z proměnné prostředí UBIX_PASSWORD,\n"
    "nikdy z příkazové řádky.\n"
    "\n"
    "Návratový kód: 0 transport proběhl v pořádku (řádek „Transport proběhl\n"
    "v pořádku!“ se vypíše na standardní výstup, a když tam jde výsledek nebo XML,\n"
    "tak na standardní chybový výstup); 1 transport se nepovedl (jeho chybový text\n"
    "na standardní chybový výstup); 2 transport ukončila chyba připojení, příkazu,\n"
    "čtení nebo zápisu (její zpráva na standardní chybový výstup); 64 chybné\n"
    "použití; 129, 130, 143 přerušení signálem SIGHUP, SIGINT nebo SIGTERM\n"
    "(„Transport byl zrušen.“).\n";

const char kBatchUsageHint[] = "Nápověda: ubix-batch --help";

namespace {

// Options that take a value and are neither a dialog field nor taken whole.
constexpr int kSqlFileOption = -1;
// These numbers share COptionName::m_nId with the dialog's IDC_ ids and are told apart by value
// alone, so each must differ from every id in kValueOptions.
constexpr int kParamOption = -2;
constexpr int kTimeoutOption = -3;
constexpr int kConnectTimeoutOption = -4;
constexpr int kPasswordFileOption = -5;

// Ties an option's spelling to where its value goes: an IDC_ id is the key of the value in
// m_fields, a negative number picks a case of its own in ParseBatchOptions.
struct COptionName {
    const char *m_name;
    int m_nId;
};

// The order does not matter, even where one name begins another, because a name matches only whole
// or followed by "=".
const COptionName kValueOptions[] = {
    {"--dsn", IDC_DSN},
    {"--user", IDC_USER},
    {"--password-file", kPasswordFileOption},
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

// Starts from fresh options, so nothing parsed before the problem survives. An empty problem
// stands for a command line without arguments.
CBatchOptions Usage(CString problem) {
    CBatchOptions options;
    options.m_action = CBatchOptions::EAction::Usage;
    options.m_strProblem = std::move(problem);
    return options;
}

// Drops whatever was parsed before --help or --version.
CBatchOptions Only(CBatchOptions::EAction action) {
    CBatchOptions options;
    options.m_action = action;
    return options;
}

// Why a parameter's name cannot be used, or empty when it can. The stylesheet declares it
// with xsl:param, so it is a QName; the transformer binds a name without any namespace
// declarations, so one with a prefix could never match.
CString ParamNameProblem(const CString &name) {
    // Examples: "a" passes, "p:a" is refused for its prefix, and "1a", an empty name or bytes that
    // are not UTF-8 get the last message.
    std::u16string wide;
    const bool bReadable = AppendUtf8ToUtf16(name.data(), name.size(), wide) && !wide.empty();
    if (bReadable && IsXmlNcName(wide))
        return CString();
    if (bReadable && IsXmlQName(wide))
        return Format("název parametru '%s' má předponu jmenného prostoru, ta se nepodporuje",
                      name.c_str());
    return Format("'%s' není platný název parametru", name.c_str());
}

// A whole number of seconds, 0 to INT_MAX.
bool ParseSeconds(const CString &text, unsigned &seconds) {
    // Digits only, because stoull would also take a sign or leading spaces. Ten characters are
    // enough for INT_MAX (2147483647) and keep stoull from throwing on overflow; leading zeros
    // count towards the ten.
    if (text.empty() || text.size() > 10 || text.find_first_not_of("0123456789") != CString::npos)
        return false;
    const unsigned long long value = std::stoull(text);
    // Ten digits can still be too many: 2147483648 stops here.
    if (value > static_cast<unsigned long long>(INT_MAX))
        return false;
    // Written only on success; a refused text leaves the caller's number as it was.
    seconds = static_cast<unsigned>(value);
    return true;
}

// The options that only database mode reads.
bool IsDatabaseOption(int nId) {
    // --xml is not among them, since both modes use it. An option added here is reported as unused
    // when --database is absent.
    static const int kDatabaseOptions[] = {IDC_DSN,        IDC_USER,  IDC_SQL,
                                           kSqlFileOption, IDC_TABLE, kPasswordFileOption};
    return std::find(std::begin(kDatabaseOptions), std::end(kDatabaseOptions), nId) !=
           std::end(kDatabaseOptions);
}

} // namespace

// Names are listed in the order given, and the verb follows their number: "--dsn" and "--user"
// give "bez --database se nepoužijí: --dsn, --user". No names give an empty line.
CString UnusedOptionsLine(const std::vector<CString> &names) {
    if (names.empty())
        return CString();
    CString list;
    for (const CString &name : names)
        list += (list.empty() ? "" : ", ") + name;
    return Format(names.size() == 1 ? "bez --database se nepoužije: %s"
                                    : "bez --database se nepoužijí: %s",
                  list.c_str());
}

// One pass from left to right, then the checks that need the whole command line, so that options
// may come in any order. The first --help, --version or error met ends the pass. A repeated option
// keeps its last value.
CBatchOptions ParseBatchOptions(const std::vector<CString> &args) {
    // Nothing given: the whole usage, as a usage error.
    if (args.empty())
        return Usage(CString());
    CBatchOptions options;
    // Goes by the option's presence, so an empty --sql still clashes with --sql-file.
    bool bSqlGiven = false;
    for (size_t i = 0; i < args.size(); ++i) {
        const CString &arg = args[i];
        if (arg == "--help" || arg == "-h")
            return Only(CBatchOptions::EAction::Help);
        if (arg == "--version" || arg == "-V")
            return Only(CBatchOptions::EAction::Version);
        if (arg == "--database") {
            options.m_bFromDatabase = true;
            continue;
        }
        if (arg == "--quiet") {
            options.m_bQuiet = true;
            continue;
        }
        if (arg == "--strict") {
            options.m_bStrict = true;
            continue;
        }
        if (arg == "--no-net") {
            options.m_bNoNetwork = true;
            continue;
        }
        if (arg == "--verbose") {
            options.m_bVerbose = true;
            continue;
        }
        const COptionName *match = nullptr;
        CString value;
        bool bHasValue = false;
        for (const COptionName &option : kValueOptions) {
            // "--sql-file=x" is not taken for --sql: its first six characters are "--sql-", not
            // "--sql=".
            const CString name = option.m_name;
            if (arg == name) {
                match = &option;
            } else if (arg.compare(0, name.size() + 1, name + "=") == 0) {
                match = &option;
                // Only the first "=" separates, so "--sql=SELECT 1=1" gives "SELECT 1=1". "--dsn="
                // gives an empty value, which bHasValue keeps apart from a missing one.
                value = arg.substr(name.size() + 1);
                bHasValue = true;
            }
            if (match)
                break;
        }
        // A bare word without dashes ends up here as well.
        if (match == nullptr)
            return Usage(Format("neznámý přepínač '%s'", arg.c_str()));
        if (!bHasValue) {
            if (i + 1 >= args.size())
                return Usage(Format("přepínač '%s' potřebuje hodnotu", arg.c_str()));
            // The next argument is the value whatever it looks like: "--table --quiet" names the
            // row element "--quiet" and does not set the flag. Advancing i keeps the loop from
            // reading it again as an option.
            value = args[++i];
        }
        // Noted in either mode, because --database may still follow; the list is emptied after the
        // loop if it did. A repeated option is listed once.
        auto &unused = options.m_unusedOptions;
        if (IsDatabaseOption(match->m_nId) &&
            std::find(unused.begin(), unused.end(), match->m_name) == unused.end())
            unused.emplace_back(match->m_name);
        switch (match->m_nId) {
        case kSqlFileOption:
            options.m_strSqlFile = value;
            options.m_bSqlFromFile = true;
            break;
        case kPasswordFileOption:
            options.m_strPasswordFile = value;
            options.m_bPasswordFromFile = true;
            break;
        case kParamOption: {
            // Split at the first "=": "a=b=c" sets a to "b=c". "=x" has an empty name, which
            // ParamNameProblem refuses.
            const size_t equals = value.find('=');
            if (equals == CString::npos)
                return Usage(
                    Format("přepínač '--param' potřebuje NÁZEV=HODNOTA, ne '%s'", value.c_str()));
            CString name = value.substr(0, equals);
            CString problem = ParamNameProblem(name);
            if (!problem.empty())
                return Usage(std::move(problem));
            // Converted only to check the encoding; the value is stored as the UTF-8 bytes given.
            std::u16string wide;
            if (!AppendUtf8ToUtf16(value.data() + equals + 1, value.size() - equals - 1, wide))
                return Usage(Format("hodnota parametru '%s' není text v UTF-8", name.c_str()));
            // Names stay unique and the last value wins: a=1, b=2, a=3 leaves b=2, a=3. The erase
            // compares with name, so it has to come before name is moved away.
            auto &params = options.m_params;
            params.erase(std::remove_if(params.begin(), params.end(),
                                        [&](const auto &param) { return param.first == name; }),
                         params.end());
            params.emplace_back(std::move(name), value.substr(equals + 1));
            break;
        }
        case kTimeoutOption:
        case kConnectTimeoutOption: {
            // ParseSeconds writes straight into the chosen limit; an option not given leaves its
            // limit at the default.
            CTimeLimits &limits = options.m_limits;
            unsigned &seconds = match->m_nId == kTimeoutOption ? limits.m_nStatementSeconds
                                                               : limits.m_nConnectionSeconds;
            if (!ParseSeconds(value, seconds))
                return Usage(Format("přepínač '%s' potřebuje počet sekund (0 až %d), ne '%s'",
                                    match->m_name, INT_MAX, value.c_str()));
            break;
        }
        case IDC_RESULT_FILE:
            // An empty value is stored too. The emplace after the loop then finds the entry and
            // leaves it alone, so an empty --result differs from an absent one, which becomes
            // standard output.
            options.m_fields[IDC_RESULT_FILE] = value == "-" ? CString(kStandardOutputPath) : value;
            break;
        default:
            // Any other field is stored as typed. The "-" of --xml waits until after the loop,
            // because its direction depends on --database.
            bSqlGiven = bSqlGiven || match->m_nId == IDC_SQL;
            options.m_fields[match->m_nId] = value;
            break;
        }
    }
    // Refused without --database as well, although neither would be used there.
    if (bSqlGiven && options.m_bSqlFromFile)
        return Usage("přepínače '--sql' a '--sql-file' nelze použít zároveň");
    // Database mode reads all of them, so there is nothing to report.
    if (options.m_bFromDatabase)
        options.m_unusedOptions.clear();
    // As other XSLT processors have it: the result on standard output unless told otherwise,
    // "-" for the XML the standard stream of its direction.
    CString &strResult =
        options.m_fields.emplace(IDC_RESULT_FILE, kStandardOutputPath).first->second;
    const auto xml = options.m_fields.find(IDC_XML_FILE);
    if (xml != options.m_fields.end() && xml->second == "-") {
        // Compared as text: an absent --result, "-" and a typed "/dev/stdout" all clash. From a
        // file there is no clash, as the XML is then read from standard input.
        if (options.m_bFromDatabase && strResult == kStandardOutputPath)
            return Usage("XML i výsledek by šly na standardní výstup: zadejte '--result CESTA' "
                         "nebo '--xml CESTA'");
        xml->second = options.m_bFromDatabase ? kStandardOutputPath : kStandardInputPath;
    }
    // Without a row name the statement would run only to have its rows refused.
    if (options.m_bFromDatabase && options.m_fields[IDC_TABLE].empty())
        return Usage("při převodu z databáze je třeba přepínač '--table' (název prvku pro "
                     "každý řádek)");
    return options;
}

// Without --database the file is not even opened. Otherwise its content becomes the IDC_SQL field.
void LoadSqlFile(CBatchOptions &options) {
    if (options.m_action != CBatchOptions::EAction::Transfer || !options.m_bFromDatabase ||
        !options.m_bSqlFromFile)
        return;
    // Read into a local text, so that a partly read statement never reaches the fields.
    CString sql;
    int error;
    // Standard input is left open; only a descriptor opened here is closed. It does not compete
    // with "--xml -", which is standard output in database mode.
    if (options.m_strSqlFile == "-") {
        error = ReadDescriptorToEnd(STDIN_FILENO, sql);
    } else {
        const int fd = ::open(options.m_strSqlFile.c_str(), O_RDONLY | O_CLOEXEC);
        // The errno of a failed open is taken at once, before another call can change it.
        error = fd >= 0 ? ReadDescriptorToEnd(fd, sql) : errno;
        if (fd >= 0)
            ::close(fd);
    }
    if (error != 0) {
        options = Usage(Format("soubor s příkazem SQL '%s' nelze přečíst: %s",
                               options.m_strSqlFile.c_str(), SystemErrorText(error).c_str()));
        return;
    }
    // The whole content, line ends included.
    options.m_fields[IDC_SQL] = std::move(sql);
}

// Whatever the string held is wiped first, also when the variable is not set. It changes the
// environment, so it belongs before any other thread starts.
void TakePasswordFromEnvironment(CString &password) {
    WipeText(password);
    // Points into the environment itself, not at a copy, which is why overwriting it below clears
    // the original.
    char *value = std::getenv("UBIX_PASSWORD");
    if (value == nullptr)
        return;
    // Measured before the overwrite, after which the string would read as empty.
    const size_t length = std::strlen(value);
    password.assign(value, length);
    // The process's environment stays in its memory for its whole life, and in every core
    // image of it: the bytes go, not only the variable.
    explicit_bzero(value, length);
    ::unsetenv("UBIX_PASSWORD");
}

namespace {

// Appends to a secret text without leaving a copy in memory it gives back: a text that grows
// moves into a bigger block, and the one it leaves is overwritten first.
void AppendSecret(CString &text, const char *data, size_t length) {
    // Left to itself, append would free the old block with the secret still in it. Doubling keeps
    // moves rare: a first piece of 256 bytes reserves at least 512, so a second one fits without a
    // move.
    if (text.size() + length > text.capacity()) {
        CString bigger;
        bigger.reserve(2 * (text.size() + length));
        bigger.assign(text);
        WipeText(text);
        // The text now owns the bigger block, and the old one goes away with `bigger`.
        text.swap(bigger);
        WipeText(bigger);
    }
    text.append(data, length);
}

// Reads `fd` up to its first line end into `line`; an errno value, or 0.
int ReadFirstLine(int fd, CString &line) {
    // Reads in blocks, so the descriptor may end up past the line. After an error, `line` keeps
    // what had already been read, and the caller has to wipe it.
    char buffer[256];
    int error = 0;
    for (;;) {
        const ssize_t got = ::read(fd, buffer, sizeof buffer);
        // A signal that interrupts the read is no failure; the read is repeated.
        if (got < 0 && errno == EINTR)
            continue;
        // The end of the file ends the line too: a file without a line end gives all its content,
        // an empty file an empty line and no error.
        if (got <= 0) {
            error = got < 0 ? errno : 0;
            break;
        }
        // Searches only the bytes just read, as the rest of the buffer may be older. For
        // "abc\ndef" the end is at offset 3 and "abc" is appended.
        const auto *end = static_cast<const char *>(std::memchr(buffer, '\n', size_t(got)));
        AppendSecret(line, buffer, end ? size_t(end - buffer) : size_t(got));
        if (end)
            break;
    }
    // What was read beyond the line may be a secret too.
    explicit_bzero(buffer, sizeof buffer);
    // A file with CR LF line ends would otherwise add a carriage return to the password.
    if (!line.empty() && line.back() == '\r')
        line.pop_back();
    return error;
}

} // namespace

// Without --password-file the password stays untouched, so one taken from the environment remains
// in force.
void LoadPasswordFile(CBatchOptions &options, CString &password) {
    if (options.m_action != CBatchOptions::EAction::Transfer || !options.m_bFromDatabase ||
        !options.m_bPasswordFromFile)
        return;
    const CString path = options.m_strPasswordFile;
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY);
    struct stat st {};
    // Asks about the open descriptor, not the path, so the rights checked belong to the very file
    // that is read.
    int error = fd < 0 ? errno : ::fstat(fd, &st) != 0 ? errno : 0;
    // As psql treats its password file: one that others may read, or change, is no secret.
    const unsigned others = error == 0 ? st.st_mode & (S_IRWXG | S_IRWXO) : 0;
    // The mask is 0077: mode 0600 leaves 0 and is read, mode 0640 leaves 0040 and is refused
    // unread. The password from the environment is given up only once the file has passed.
    if (error == 0 && others == 0) {
        WipeText(password);
        error = ReadFirstLine(fd, password);
    }
    if (fd >= 0)
        ::close(fd);
    // There is no falling back on the environment: after a failure its password is wiped too,
    // together with any part of the line already read.
    if (error != 0 || others != 0) {
        WipeText(password);
        // The rights are printed as four octal digits, such as 0640, the form chmod takes.
        options = Usage(
            error != 0
                ? Format("soubor s heslem '%s' nelze přečíst: %s", path.c_str(),
                         SystemErrorText(error).c_str())
                : Format("soubor s heslem '%s' je přístupný i jiným než jeho vlastníkovi (práva "
                         "%04o): omezte je příkazem chmod 600",
                         path.c_str(), static_cast<unsigned>(st.st_mode & 07777)));
    }
}
