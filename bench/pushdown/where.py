#!/usr/bin/env python3
"""Where a pushed-down step's time goes, from the server's log of the step's run.

   where.py LOG ELAPSED USER [--list]

LOG holds the server log lines of the run (log_line_prefix '%m [%p] ', log_connections,
log_disconnections and log_min_duration_statement = 0 for the step's user); ELAPSED is the run's
elapsed time in seconds; only the sessions of USER count. Prints one line: the sessions and their connection and login time
(connection received to authorized), the open-time count (the statement that counts the rows and
measures the texts when a data set is opened), the step's own query (the one over the per-unit
function, "with tab1 ..."), every other statement, and the rest: the client's own time and the
round trips between statements (start-up, module loading, the step's work, session ends).
With --list it also lists the other statements, alike ones together (their text up to the first
digit or quote), with their count and seconds, the longest first, the count of statements, and
each session with its count of statements and its first one after the driver's own SETs.
"""
import re
import sys
from datetime import datetime

stamp = re.compile(r"^(\d{4}-\d\d-\d\d \d\d:\d\d:\d\d\.\d+) \S+ \[(\d+)\] (?:LOG|DETAIL|ERROR|STATEMENT):\s+(.*)")
text = open(sys.argv[1], encoding="utf-8", errors="replace").read()
elapsed = float(sys.argv[2])
user = sys.argv[3]
listing = "--list" in sys.argv[4:]
others = {}
statements = 0
bysession = {}
received, login = {}, 0.0
sessions = 0
count = query = other = 0.0
for line in text.splitlines():
    m = stamp.match(line)
    if not m:
        continue
    when = datetime.strptime(m.group(1), "%Y-%m-%d %H:%M:%S.%f")
    pid, msg = m.group(2), m.group(3)
    if msg.startswith("connection received"):
        received[pid] = when
    elif msg.startswith("connection authorized: user=" + user + " ") and pid in received:
        login += (when - received.pop(pid)).total_seconds()
        bysession.pop(pid, None)
        sessions += 1
    else:
        d = re.match(r"duration: ([0-9.]+) ms\s+(?:statement|parse|bind|execute)[^:]*: (.*)", msg)
        if not d:
            continue
        s = float(d.group(1)) / 1000
        sql = d.group(2).lstrip()
        statements += 1
        if pid in bysession or not sql.startswith("SET "):
            bysession.setdefault(pid, []).append(" ".join(sql.split())[:70])
        if sql.startswith("SELECT count(*)"):
            count += s
        elif sql.lower().startswith("with tab1"):
            query += s
        else:
            other += s
            key = re.split(r"[0-9'$]", " ".join(sql.split()), maxsplit=1)[0][:90]
            n, t = others.get(key, (0, 0.0))
            others[key] = (n + 1, t + s)
rest = elapsed - login - count - query - other
print(f"  where: {elapsed:.2f} s = {sessions} sessions' connection and login {login:.2f} s + open-time count "
      f"{count:.2f} s + the step's query {query:.2f} s + {other:.2f} s other statements + {rest:.2f} s client "
      f"and round trips")
if listing:
    print(f"  {statements} statements; the other ones:")
    for key, (n, t) in sorted(others.items(), key=lambda kv: -kv[1][1]):
        print(f"    {n:4d} x {t:7.3f} s  {key}")
    for pid, texts in bysession.items():
        print(f"    session {pid}: {len(texts)} statements, first: {texts[0]}")
