#!/usr/bin/python3
"""Makes the benchmark's data: a table "polozky" of N rows in 8 columns of mixed types.

    generate.py ROWS --sqlite FILE            (re)creates the SQLite database FILE
    generate.py ROWS --pg                     also (re)creates the table in PostgreSQL, taking
                                              the server from UBIX_PG_HOST (default 127.0.0.1),
                                              UBIX_PG_PORT, UBIX_PG_USER, UBIX_PG_PASSWORD and
                                              UBIX_PG_DATABASE
    generate.py ROWS --mariadb                also (re)creates the table in MariaDB, taking the
                                              server from UBIX_MARIADB_HOST (default
                                              127.0.0.1), UBIX_MARIADB_PORT, UBIX_MARIADB_USER,
                                              UBIX_MARIADB_PASSWORD and UBIX_MARIADB_DATABASE

The rows are the same for the same N on every run and every machine: Czech text (every letter
of it representable in windows-1250), NULLs in three columns, and values holding & < > and
quotes, so that the generated XML needs escaping everywhere.
"""

import argparse
import datetime
import io
import os
import shutil
import sqlite3
import subprocess
import sys
import tempfile

COLUMNS = [
    ("id", "INTEGER PRIMARY KEY", "INTEGER PRIMARY KEY"),
    ("kod", "VARCHAR(16)", "VARCHAR(16)"),
    ("nazev", "VARCHAR(80)", "VARCHAR(80)"),
    ("kategorie", "VARCHAR(40)", "VARCHAR(40)"),
    ("cena", "REAL", "DOUBLE PRECISION"),
    ("mnozstvi", "INTEGER", "INTEGER"),
    ("datum", "DATE", "DATE"),
    ("poznamka", "VARCHAR(200)", "VARCHAR(200)"),
]

NOUNS = ["Šroub", "Matice", "Podložka", "Hřebík", "Vrut", "Kolík", "Nýt", "Čep", "Pružina",
         "Těsnění", "Ložisko", "Hmoždinka", "Závlačka", "Řetěz", "Úchytka"]
ADJECTIVES = ["žlutý", "černý", "pozinkovaný", "nerezový", "mosazný", "ocelový", "červený",
              "široký", "dlouhý", "krátký"]
CATEGORIES = ["Spojovací materiál", "Nářadí & příslušenství", "Kování <akce>", "Elektro",
              "Zahrada & dílna", "Úložné systémy", "Barvy > laky"]
NOTES = ["Skladem v Ústí nad Labem", "Dodání do 3 dnů & zdarma", "Pozor: rozměr < 10 mm",
         "Výprodej \"do vyprodání zásob\"", "Příští týden > 500 ks",
         "Žluťoučký kůň úpěl ďábelské ódy", "Cena bez DPH; balení 'à 100 ks'"]

FIRST_DATE = datetime.date(2020, 1, 1)


def rows(count):
    """The rows, each as a tuple in column order; None stands for NULL."""
    for i in range(1, count + 1):
        noun = NOUNS[i % len(NOUNS)]
        adjective = ADJECTIVES[(i // 7) % len(ADJECTIVES)]
        size = 3 + i % 17
        yield (
            i,
            "ZB-%06d" % i,
            "%s M%d %s" % (noun, size, adjective),
            None if i % 11 == 0 else CATEGORIES[i % len(CATEGORIES)],
            # Two decimals, kept exact in binary where it matters little: the peer and the
            # driver print the same digits for these.
            (i * 37 % 100000) / 100.0 + 0.5,
            None if i % 13 == 0 else i * 7 % 1000,
            (FIRST_DATE + datetime.timedelta(days=i % 1500)).isoformat(),
            None if i % 3 == 0 else "%s (řádek %d)" % (NOTES[i % len(NOTES)], i),
        )


def make_sqlite(path, count):
    if os.path.exists(path):
        os.remove(path)
    connection = sqlite3.connect(path)
    connection.execute("CREATE TABLE polozky (%s)" % ", ".join(
        "%s %s" % (name, sqlite_type) for name, sqlite_type, _ in COLUMNS))
    connection.executemany("INSERT INTO polozky VALUES (%s)" % ", ".join("?" * len(COLUMNS)),
                           rows(count))
    connection.commit()
    connection.close()


def pg_settings():
    port = os.environ.get("UBIX_PG_PORT")
    if not port:
        return None
    return {
        "host": os.environ.get("UBIX_PG_HOST", "127.0.0.1"),
        "port": port,
        "user": os.environ.get("UBIX_PG_USER", "postgres"),
        "password": os.environ.get("UBIX_PG_PASSWORD", ""),
        "database": os.environ.get("UBIX_PG_DATABASE", "postgres"),
    }


def find_psql():
    found = shutil.which("psql")
    if found:
        return found
    candidates = sorted(d for d in os.listdir("/usr/lib/postgresql") if d.isdigit()) \
        if os.path.isdir("/usr/lib/postgresql") else []
    for version in reversed(candidates):
        path = "/usr/lib/postgresql/%s/bin/psql" % version
        if os.access(path, os.X_OK):
            return path
    return None


def copy_field(value):
    if value is None:
        return "\\N"
    return str(value).replace("\\", "\\\\").replace("\t", "\\t").replace("\n", "\\n")


def make_pg(settings, count):
    psql = find_psql()
    if psql is None:
        raise RuntimeError("psql not found")
    data = io.StringIO()
    for row in rows(count):
        data.write("\t".join(copy_field(v) for v in row))
        data.write("\n")
    script = "DROP TABLE IF EXISTS polozky;\nCREATE TABLE polozky (%s);\n" \
             "COPY polozky FROM STDIN;\n%s\\.\n" % (
                 ", ".join("%s %s" % (name, pg_type) for name, _, pg_type in COLUMNS),
                 data.getvalue())
    env = dict(os.environ, PGPASSWORD=settings["password"], PGCLIENTENCODING="UTF8")
    subprocess.run([psql, "-q", "-v", "ON_ERROR_STOP=1", "-h", settings["host"],
                    "-p", settings["port"], "-U", settings["user"], "-d", settings["database"]],
                   input=script.encode("utf-8"), env=env, check=True, stdout=subprocess.DEVNULL)


def make_mariadb(count):
    """Loads the table into MariaDB (UBIX_MARIADB_* variables); False when no server is given."""
    port = os.environ.get("UBIX_MARIADB_PORT")
    if not port:
        return False
    with tempfile.TemporaryDirectory() as folder:
        # LOAD DATA reads the same tab-separated form, with \N for NULL, as PostgreSQL's COPY.
        data = os.path.join(folder, "polozky.tsv")
        with open(data, "w", encoding="utf-8") as f:
            for row in rows(count):
                f.write("\t".join(copy_field(v) for v in row) + "\n")
        # The password goes in an option file, not on the command line.
        options = os.path.join(folder, "client.cnf")
        with open(options, "w") as f:
            f.write("[client]\npassword=%s\n" % os.environ.get("UBIX_MARIADB_PASSWORD", ""))
        script = "DROP TABLE IF EXISTS polozky;\nCREATE TABLE polozky (%s);\n" \
                 "LOAD DATA LOCAL INFILE '%s' INTO TABLE polozky CHARACTER SET utf8mb4;\n" % (
                     ", ".join("%s %s" % (name, pg_type) for name, _, pg_type in COLUMNS), data)
        subprocess.run(["mariadb", "--defaults-file=" + options, "--local-infile=1",
                        "--default-character-set=utf8mb4",
                        "-h", os.environ.get("UBIX_MARIADB_HOST", "127.0.0.1"), "-P", port,
                        "-u", os.environ.get("UBIX_MARIADB_USER", "root"),
                        os.environ.get("UBIX_MARIADB_DATABASE", "test")],
                       input=script.encode("utf-8"), check=True)
    return True


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("rows", type=int)
    parser.add_argument("--sqlite", metavar="FILE", help="SQLite database to (re)create")
    parser.add_argument("--pg", action="store_true",
                        help="also load the table into PostgreSQL (UBIX_PG_* variables)")
    parser.add_argument("--mariadb", action="store_true",
                        help="also load the table into MariaDB (UBIX_MARIADB_* variables)")
    args = parser.parse_args()
    if args.rows < 0:
        parser.error("ROWS must not be negative")
    if args.sqlite:
        make_sqlite(args.sqlite, args.rows)
    if args.pg:
        settings = pg_settings()
        if settings is None:
            print("generate.py: UBIX_PG_PORT is not set; no PostgreSQL table made",
                  file=sys.stderr)
            return 1
        make_pg(settings, args.rows)
    if args.mariadb and not make_mariadb(args.rows):
        print("generate.py: UBIX_MARIADB_PORT is not set; no MariaDB table made", file=sys.stderr)
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main())
