#!/usr/bin/python3
"""Times how long ubix-batch takes from a stop request to its exit, in each phase of a run.

For each phase and data source it starts one run, waits until the run is in that phase, sends
SIGTERM and measures the time until the process has ended (and, with --limits, how long a run
over --timeout or --connect-timeout takes beyond its limit):

    connecting   a server frozen with SIGSTOP (tests/support/*-server.sh freeze): the
                 connection is accepted by the kernel and never answered
    executing    a long statement: pg_sleep(), SLEEP(), a large SQLite sort
    fetching     rows that come slowly (PostgreSQL through its cursor, 10 rows a portion) or
                 a large SQLite table read
    frozen       the statement's PostgreSQL backend stopped with SIGSTOP while it runs
    transforming a stylesheet that takes long (file mode)
    writing      the result written into a pipe that nobody reads (file mode)

The servers are those of the test suite: UBIX_PG_STATE and UBIX_MARIADB_STATE name state files
of tests/support/pg-server.sh and mariadb-server.sh (start them first; they are frozen and
thawed here, so use servers of their own, not the ones a test run is using). Without one the
sources on it are skipped. Every figure is printed; nothing passes or fails on one.
"""

import argparse
import os
import signal
import socket
import statistics
import subprocess
import sys
import tempfile
import time

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
from run import read_mariadb_settings, read_pg_settings  # noqa: E402  the one reader of both

SUPPORT = os.path.join(os.path.dirname(HERE), "tests", "support")
MARKER = "ubix_bench_stop"


def server_script(kind, action, state):
    subprocess.run([os.path.join(SUPPORT, kind + "-server.sh"), action, state], check=True)


class Sources:
    def __init__(self, work):
        # Only servers of a state file can be frozen.
        self.pg_state = os.environ.get("UBIX_PG_STATE")
        self.my_state = os.environ.get("UBIX_MARIADB_STATE")
        self.pg = read_pg_settings() if self.pg_state else None
        self.my = read_mariadb_settings() if self.my_state else None
        self.sqlite_db = os.path.join(work, "stop.db")
        if not os.path.exists(self.sqlite_db):
            subprocess.run(["sqlite3", self.sqlite_db,
                            "CREATE TABLE t (x INTEGER, y TEXT); WITH RECURSIVE r(i) AS "
                            "(SELECT 1 UNION ALL SELECT i + 1 FROM r WHERE i < 1000000) "
                            "INSERT INTO t SELECT i, hex(randomblob(16)) FROM r;"], check=True)
        lines = ["[Sqlite]", "Driver=SQLite3", "Database=" + self.sqlite_db, "Timeout=10000", ""]
        if self.pg:
            for dsn, driver, more in (("Postgres", "PostgreSQL ANSI",
                                       ["UseDeclareFetch=1", "Fetch=10"]),
                                      ("PostgresUnicode", "PostgreSQL Unicode", [])):
                lines += ["[%s]" % dsn, "Driver=" + driver, "Servername=127.0.0.1",
                          "Port=" + self.pg["UBIX_PG_PORT"], "Database=" + self.pg["UBIX_PG_DATABASE"],
                          "SSLmode=disable"] + more + [""]
        if self.my:
            lines += ["[MariaDb]", "Driver=MariaDB", "Server=127.0.0.1",
                      "Port=" + self.my["UBIX_MARIADB_PORT"],
                      "Database=" + self.my["UBIX_MARIADB_DATABASE"], "CHARSET=utf8mb4", ""]
        with open(os.path.join(work, "odbc.ini"), "w") as f:
            f.write("\n".join(lines))
        with open(os.path.join(work, "odbcinst.ini"), "w") as f:
            f.write("[SQLite3]\nDriver=libsqlite3odbc.so\n[PostgreSQL ANSI]\nDriver=psqlodbca.so\n"
                    "[PostgreSQL Unicode]\nDriver=psqlodbcw.so\n[MariaDB]\nDriver=libmaodbc.so\n")
        self.env = dict(os.environ, ODBCINI=os.path.join(work, "odbc.ini"), ODBCSYSINI=work,
                        LC_ALL="C.UTF-8")

    def available(self, source):
        if source == "Sqlite":
            return True
        return bool(self.pg) if source.startswith("Postgres") else bool(self.my)

    def login(self, source):
        if source.startswith("Postgres"):
            return self.pg["UBIX_PG_USER"], self.pg["UBIX_PG_PASSWORD"]
        if source == "MariaDb":
            return self.my["UBIX_MARIADB_USER"], self.my["UBIX_MARIADB_PASSWORD"]
        return "", ""

    def psql(self, sql):
        env = dict(os.environ, PGPASSWORD=self.pg["UBIX_PG_PASSWORD"])
        return subprocess.run(["psql", "-h", "127.0.0.1", "-p", self.pg["UBIX_PG_PORT"], "-U",
                               self.pg["UBIX_PG_USER"], "-d", self.pg["UBIX_PG_DATABASE"],
                               "-Atc", sql], env=env, capture_output=True, text=True).stdout

    def on_server(self, source):
        """The marked statement's backend pid (PostgreSQL) or text (MariaDB), or ''."""
        if source.startswith("Postgres"):
            return self.psql("SELECT pid FROM pg_stat_activity WHERE application_name = '%s' "
                             "AND state = 'active'" % MARKER).strip()
        return subprocess.run(
            ["mariadb", "--no-defaults", "-h", "127.0.0.1", "-P", self.my["UBIX_MARIADB_PORT"],
             "-u", self.my["UBIX_MARIADB_USER"], "-p" + self.my["UBIX_MARIADB_PASSWORD"], "-N",
             "-e", "SELECT ID FROM information_schema.PROCESSLIST WHERE ID <> CONNECTION_ID() "
                   "AND INFO LIKE '%%%s%%'" % MARKER], capture_output=True, text=True).stdout.strip()


def marked(source, sql):
    if source.startswith("Postgres"):
        return sql.replace("FROM ", "FROM (SELECT set_config('application_name', '%s', false)) m, "
                           % MARKER, 1)
    return sql


STATEMENTS = {
    "executing": {
        "Sqlite": "SELECT a.x FROM t a, t b WHERE a.y < b.y",
        "Postgres": "SELECT pg_sleep(600) AS s FROM generate_series(1, 1) g",
        "PostgresUnicode": "SELECT pg_sleep(600) AS s FROM generate_series(1, 1) g",
        "MariaDb": "SELECT SLEEP(600), '%s' AS m" % MARKER,
    },
    "fetching": {
        "Sqlite": "SELECT x, y FROM t",
        "Postgres": "SELECT x, pg_sleep(0.02) FROM generate_series(1, 100000) x",
    },
    "frozen": {
        "Postgres": "SELECT x, pg_sleep(0.01) FROM generate_series(1, 1000000) x",
        "PostgresUnicode": "SELECT x, pg_sleep(0.01) FROM generate_series(1, 1000000) x",
    },
}


def start(sources, work, args, password=""):
    env = dict(sources.env, UBIX_PASSWORD=password)
    return subprocess.Popen(args, cwd=work, env=env, stdin=subprocess.DEVNULL,
                            stdout=subprocess.DEVNULL, stderr=subprocess.PIPE)


def wait_until(condition, seconds=60):
    end = time.monotonic() + seconds
    while time.monotonic() < end:
        if condition():
            return True
        time.sleep(0.02)
    return False


def stop_and_time(process):
    """Sends SIGTERM; gives the seconds until the process ended and its exit status."""
    if process.poll() is not None:
        return None, process.returncode
    begin = time.perf_counter()
    process.send_signal(signal.SIGTERM)
    try:
        process.wait(60)
    except subprocess.TimeoutExpired:
        process.kill()
        process.wait()
        return None, "killed"
    return time.perf_counter() - begin, process.returncode


def database_run(sources, work, batch, phase, source):
    user, password = sources.login(source)
    base = [batch, "--database", "--dsn", source, "--user", user, "--table", "R",
            "--xml", "out.xml", "--xslt", os.path.join(HERE, "table.xsl"), "--result", "out.htm"]
    if phase == "connecting":
        kind, state = ("pg", sources.pg_state) if source.startswith("Postgres") else \
            ("mariadb", sources.my_state)
        server_script(kind, "freeze", state)
        try:
            process = start(sources, work, base + ["--sql", "SELECT 1"], password)
            time.sleep(1.0)
            return stop_and_time(process)
        finally:
            server_script(kind, "thaw", state)
    sql = marked(source, STATEMENTS[phase][source])
    process = start(sources, work, base + ["--sql", sql], password)
    if source == "Sqlite":
        time.sleep(1.5 if phase == "executing" else 1.2)
    else:
        wait_until(lambda: sources.on_server(source) != "")
        time.sleep(1.0)
    backend = None
    if phase == "frozen":
        backend = int(sources.psql("SELECT pid FROM pg_stat_activity WHERE application_name "
                                   "= '%s'" % MARKER).split()[0])
        os.kill(backend, signal.SIGSTOP)
        time.sleep(0.2)
    try:
        return stop_and_time(process)
    finally:
        if backend:
            os.kill(backend, signal.SIGCONT)
        if source != "Sqlite":
            wait_until(lambda: sources.on_server(source) == "", 30)


def file_run(sources, work, batch, phase):
    xml = os.path.join(work, "stop.xml")
    if not os.path.exists(xml):
        with open(xml, "w") as f:
            f.write("<vertano_data>" + "".join("<R><a>%d</a></R>" % i for i in range(20000)) +
                    "</vertano_data>")
    slow = os.path.join(work, "slow.xsl")
    with open(slow, "w") as f:
        f.write('<xsl:stylesheet version="1.0" xmlns:xsl="http://www.w3.org/1999/XSL/Transform">'
                '<xsl:output method="text"/><xsl:template match="/"><xsl:for-each select="//R">'
                '<xsl:value-of select="count(preceding::R)"/>;</xsl:for-each></xsl:template>'
                '</xsl:stylesheet>')
    copy = os.path.join(work, "copy.xsl")
    with open(copy, "w") as f:
        f.write('<xsl:stylesheet version="1.0" xmlns:xsl="http://www.w3.org/1999/XSL/Transform">'
                '<xsl:template match="/"><xsl:copy-of select="."/></xsl:template>'
                '</xsl:stylesheet>')
    if phase == "transforming":
        process = start(sources, work, [batch, "--xml", xml, "--xslt", slow, "--result", "out.txt"])
        time.sleep(1.5)
        return stop_and_time(process)
    pipe = os.path.join(work, "pipe")
    if not os.path.exists(pipe):
        os.mkfifo(pipe)
    keep = os.open(pipe, os.O_RDWR)
    try:
        process = start(sources, work, [batch, "--xml", xml, "--xslt", copy, "--result", pipe])
        time.sleep(1.5)
        return stop_and_time(process)
    finally:
        os.close(keep)


def limit_run(sources, work, batch, source, option):
    """Seconds beyond a limit of 1 s and the exit status."""
    user, password = sources.login(source)
    args = [batch, "--database", "--dsn", source, "--user", user, "--table", "R", "--xslt",
            os.path.join(HERE, "table.xsl"), option, "1"]
    frozen = None
    if option == "--connect-timeout":
        frozen = ("pg", sources.pg_state) if source.startswith("Postgres") else \
            ("mariadb", sources.my_state)
        server_script(frozen[0], "freeze", frozen[1])
        args += ["--sql", "SELECT 1"]
    else:
        args += ["--sql", marked(source, STATEMENTS["executing"][source])]
    try:
        begin = time.perf_counter()
        process = start(sources, work, args, password)
        process.wait(120)
        return time.perf_counter() - begin - 1.0, process.returncode
    finally:
        if frozen:
            server_script(frozen[0], "thaw", frozen[1])


def describe(statuses):
    """Exit statuses as a shell shows them: 143 for SIGTERM."""
    return ",".join(sorted(str(128 - s if isinstance(s, int) and s < 0 else s) for s in statuses))


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--ubix-batch", required=True)
    parser.add_argument("--work", default=None, help="folder for the data and outputs")
    parser.add_argument("--repeat", type=int, default=3, help="runs of each case (median shown)")
    parser.add_argument("--limits", action="store_true", help="also time the two limits")
    parser.add_argument("--dialog", metavar="STOP_DIALOG_TEST",
                        help="also the dialog: the built tests/app/StopDialogTest, run offscreen "
                             "on the UBIX_PG_STATE server, from Storno to the idle dialog")
    options = parser.parse_args()
    work = options.work or tempfile.mkdtemp(prefix="ubix-stop-")
    os.makedirs(work, exist_ok=True)
    batch = os.path.abspath(options.ubix_batch)
    sources = Sources(work)

    cases = [("connecting", s) for s in ("Postgres", "PostgresUnicode", "MariaDb")]
    cases += [("executing", s) for s in ("Sqlite", "Postgres", "PostgresUnicode", "MariaDb")]
    cases += [("fetching", "Sqlite"), ("fetching", "Postgres")]
    cases += [("frozen", "Postgres"), ("frozen", "PostgresUnicode")]
    cases += [("transforming", "file mode"), ("writing", "file mode")]
    print("%-13s %-16s %12s %12s  %s" % ("phase", "source", "median s", "worst s", "exit"))
    for phase, source in cases:
        if source != "file mode" and not sources.available(source):
            print("%-13s %-16s %12s" % (phase, source, "skipped"))
            continue
        times, statuses = [], set()
        for _ in range(options.repeat):
            if source == "file mode":
                seconds, status = file_run(sources, work, batch, phase)
            else:
                seconds, status = database_run(sources, work, batch, phase, source)
            statuses.add(status)
            if seconds is not None:
                times.append(seconds)
        shown = ("%12.3f %12.3f" % (statistics.median(times), max(times))) if times else \
            "%12s %12s" % ("-", "-")
        print("%-13s %-16s %s  %s" % (phase, source, shown, describe(statuses)))
        sys.stdout.flush()
    if options.limits:
        print()
        print("%-17s %-16s %16s  %s" % ("limit of 1 s", "source", "s beyond it", "exit"))
        for option, names in (("--timeout", ("Sqlite", "Postgres", "PostgresUnicode", "MariaDb")),
                              ("--connect-timeout", ("Postgres", "PostgresUnicode", "MariaDb"))):
            for source in names:
                if not sources.available(source):
                    continue
                beyond, status = limit_run(sources, work, batch, source, option)
                print("%-17s %-16s %16.3f  %s" % (option, source, beyond, status))
                sys.stdout.flush()
    if options.dialog:
        dialog_figures(options.dialog, options.repeat)


def dialog_figures(program, repeat):
    env = dict(os.environ, QT_QPA_PLATFORM="offscreen")
    figures = {}
    for _ in range(repeat):
        output = subprocess.run([program], env=env, capture_output=True, text=True).stdout
        for line in output.splitlines():
            if "from Storno to the idle dialog:" in line:
                case = line[line.index("(") + 1:line.index(")")]
                figures.setdefault(case, []).append(int(line.split(":")[-1].split()[0]) / 1000)
    print()
    print("%-36s %12s %12s" % ("dialog, Storno while", "median s", "worst s"))
    for case, times in figures.items():
        print("%-36s %12.3f %12.3f" % (case, statistics.median(times), max(times)))


if __name__ == "__main__":
    main()
