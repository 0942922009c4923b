#!/usr/bin/env python3
"""Reads tables of a running application as a screen reader does: over
AT-SPI, from another process, through the accessibility bus.

read_accessible_tree.py PID TABLE_NAME...

Finds the application whose process is PID among those registered on the
desktop, then under it each table (role "table") with one of the given
accessible names, and prints one JSON object: for each name found, the
table's role, size, column titles, every cell's role, name and
description, and the window it is in (the application's child above it)
with its role and name. Why nothing was found is in "error". Waits for the
application and the tables to appear for at most a minute.
"""

import json
import sys
import time

import gi

gi.require_version("Atspi", "2.0")
from gi.repository import Atspi  # noqa: E402
import pyatspi  # noqa: E402

# The application answers on its GUI thread, which may be busy (a sanitizer
# build, two tests at once): wait long for each answer rather than give up.
Atspi.set_timeout(60000, 60000)

LOOK_FOR_SECONDS = 60


def application_of(pid):
    desktop = pyatspi.Registry.getDesktop(0)
    for app in desktop:
        if app is not None and app.get_process_id() == pid:
            return app
    return None


def tables_under(root, names):
    found = {}
    stack = [root]
    while stack:
        node = stack.pop()
        if node is None:
            continue
        if node.getRoleName() == "table" and node.name in names and node.name not in found:
            found[node.name] = node
            continue  # its cells are read through the table
        stack.extend(node[i] for i in range(node.childCount))
    return found


def window_of(node):
    while node.parent is not None and node.parent.getRoleName() != "application":
        node = node.parent
    return {"role": node.getRoleName(), "name": node.name}


def read_table(node):
    table = node.queryTable()
    rows, columns = table.nRows, table.nColumns
    cells = []
    for row in range(rows):
        line = []
        for column in range(columns):
            cell = table.getAccessibleAt(row, column)
            line.append(
                None
                if cell is None
                else {
                    "role": cell.getRoleName(),
                    "name": cell.name,
                    "description": cell.description,
                }
            )
        cells.append(line)
    return {
        "role": node.getRoleName(),
        "rows": rows,
        "columns": columns,
        "columnTitles": [table.getColumnDescription(c) for c in range(columns)],
        "cells": cells,
        "window": window_of(node),
    }


def main():
    pid = int(sys.argv[1])
    names = set(sys.argv[2:])
    deadline = time.monotonic() + LOOK_FOR_SECONDS
    app, found = None, {}
    while time.monotonic() < deadline:
        app = application_of(pid)
        if app is not None:
            found = tables_under(app, names)
            if len(found) == len(names):
                break
        time.sleep(0.2)
    result = {"tables": {name: read_table(node) for name, node in found.items()}}
    if app is None:
        result["error"] = "no application with process %d on the accessibility bus" % pid
    elif len(found) != len(names):
        result["error"] = "tables not found: " + ", ".join(sorted(names - set(found)))
    json.dump(result, sys.stdout)
    return 0


if __name__ == "__main__":
    sys.exit(main())
