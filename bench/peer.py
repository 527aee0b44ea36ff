#!/usr/bin/python3
"""What a user would otherwise write: the same transfer with pyodbc and lxml.

    peer.py database --dsn NAME [--user U] --sql SELECT --table T --xml OUT.xml
                     --xslt S.xsl --result OUT.htm
    peer.py file --xml IN.xml --xslt S.xsl --result OUT.htm

Database mode fetches every row, builds the same tree as ubix-batch (<vertano_data>, one element
per row named after the table, one lower-cased element per column holding the value as text,
NULL as an empty text), saves it as windows-1250 XML, transforms it and writes the result.
File mode reads the XML file, transforms it and writes the result. The password comes from
UBIX_PASSWORD, as for ubix-batch.
"""

import argparse
import os
import sys

from lxml import etree


def as_text(value):
    return "" if value is None else str(value)


def build_tree(args):
    import pyodbc

    connection = pyodbc.connect("DSN=%s;UID=%s;PWD=%s" % (
        args.dsn, args.user, os.environ.get("UBIX_PASSWORD", "")))
    # Character data in the locale's UTF-8, the way ubix-batch asks for it; the PostgreSQL ANSI
    # driver refuses the wide-character fetch that pyodbc would otherwise use.
    connection.setdecoding(pyodbc.SQL_CHAR, encoding="utf-8")
    connection.setdecoding(pyodbc.SQL_WCHAR, encoding="utf-8", ctype=pyodbc.SQL_CHAR)
    cursor = connection.cursor()
    cursor.execute(args.sql)
    names = [column[0].lower() for column in cursor.description]
    root = etree.Element("vertano_data")
    sub_element = etree.SubElement
    for row in cursor:
        row_element = sub_element(root, args.table)
        for name, value in zip(names, row):
            sub_element(row_element, name).text = as_text(value)
    cursor.close()
    connection.close()
    return etree.ElementTree(root)


def transform(tree, xslt_path, result_path):
    stylesheet = etree.XSLT(etree.parse(xslt_path))
    result = stylesheet(tree)
    with open(result_path, "wb") as out:
        out.write(bytes(result))


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("mode", choices=["database", "file"])
    parser.add_argument("--dsn", default="")
    parser.add_argument("--user", default="")
    parser.add_argument("--sql", default="")
    parser.add_argument("--table", default="")
    parser.add_argument("--xml", required=True)
    parser.add_argument("--xslt", required=True)
    parser.add_argument("--result", required=True)
    args = parser.parse_args()

    if args.mode == "database":
        tree = build_tree(args)
        tree.write(args.xml, encoding="windows-1250", xml_declaration=True)
    else:
        tree = etree.parse(args.xml)
    transform(tree, args.xslt, args.result)
    print("ok")
    return 0


if __name__ == "__main__":
    sys.exit(main())
