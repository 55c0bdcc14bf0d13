"""A database written as a browser writes its own, with python3's SQLite, in WAL
mode, the checkpoints held by whoever calls it (never automatic).

    base_sqlite.py BASE creer      table t and its index, 300 rows, all in BASE
    base_sqlite.py BASE garder     keeps BASE open (its WAL stays) until SIGTERM;
                                   says "pret" once it holds it
    base_sqlite.py BASE ecrire G   300 rows more, in the WAL
    base_sqlite.py BASE changer    300 rows and an update, a checkpoint that
                                   empties the WAL, 300 rows and an update more
    base_sqlite.py BASE ajouter    one row more, in the WAL
    base_sqlite.py BASE verifier   prints the first line of integrity_check and
                                   the number of rows
"""
import signal
import sqlite3
import sys

base, action = sys.argv[1], sys.argv[2]


def ouvrir():
    c = sqlite3.connect(base, isolation_level=None, timeout=120)
    c.execute("pragma journal_mode=wal")
    c.execute("pragma wal_autocheckpoint=0")
    return c


def lot(c, groupe, n=300):
    c.execute("begin")
    c.executemany("insert into t(k, v) values (?, randomblob(200))",
                  [(f"{groupe}-{i * 7919 % 10007}",) for i in range(n)])
    c.execute("commit")


c = ouvrir()
if action == "creer":
    c.execute("create table t(id integer primary key, k text, v blob)")
    c.execute("create index ik on t(k)")
    lot(c, "a")
elif action == "garder":
    # Closed on SIGTERM as a browser closes: the last connection checkpoints
    # and removes the WAL.
    signal.signal(signal.SIGTERM, lambda *_: None)
    c.execute("select count(*) from t").fetchall()
    print("pret", flush=True)
    signal.pause()
elif action == "ecrire":
    lot(c, sys.argv[3])
elif action == "changer":
    lot(c, "c")
    c.execute("update t set k = k || 'x' where id % 5 = 0")
    c.execute("pragma wal_checkpoint(truncate)")
    lot(c, "d")
    c.execute("update t set k = k || 'y' where id % 3 = 0")
elif action == "ajouter":
    lot(c, "e", 1)
elif action == "verifier":
    verdict = c.execute("pragma integrity_check").fetchone()[0]
    print(verdict, c.execute("select count(*) from t").fetchone()[0])
c.close()
