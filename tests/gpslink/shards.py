# SPDX-License-Identifier: MIT
"""Splits a table of link cases into shards that ctest runs side by side.

Most cases take a fraction of a second; those that end in a silent receiver sit
out the link's time-outs (about 18 s) and use no processor meanwhile. The
waiting cases are dealt round-robin over the shards first, the quick ones after
them, so every shard ends at about the same time; inside a shard each waiting
case has a worker of its own and the quick ones share two more.
"""

import concurrent.futures


def parse(text):
    """'K/N' (1 <= K <= N) -> (K, N)."""
    k, n = (int(x) for x in text.split("/"))
    if not 1 <= k <= n:
        raise ValueError("shard %r: K must be within 1..N" % text)
    return k, n


def pick(cases, shard, waits):
    """The cases of shard (K, N), waiting ones first; all of them when shard is None."""
    ordered = [c for c in cases if waits(c)] + [c for c in cases if not waits(c)]
    if shard is None:
        return ordered
    k, n = shard
    return ordered[k - 1::n]


def run_all(cases, run_one, waits, jobs=None):
    """Runs every case; returns [(case, result)] in the order given."""
    if jobs is None:
        jobs = sum(1 for c in cases if waits(c)) + 2
    with concurrent.futures.ThreadPoolExecutor(max(1, jobs)) as pool:
        return list(zip(cases, pool.map(run_one, cases)))
