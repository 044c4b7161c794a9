"""Reading and writing the host's data-set files (.zds, version 2) from numpy, for the scoring
benchmark: the numeric variables of a data set as an n x k matrix.
   read_numeric(path) -> (names, matrix)"""
import struct

import numpy as np


def layout(buf):
    """The record offset, observations, record length and variables (name, type, length,
    offset) of a .zds image."""
    if bytes(buf[:8]) != b"ZAVDSET\x01":
        raise ValueError("not a data-set file")
    recoff, nobs, reclen, nvars, descoff = struct.unpack_from("<QQIIQ", bytes(buf[:64]), 16)
    buf = bytes(buf[descoff:])
    descoff = 0
    p = descoff
    (n,) = struct.unpack_from("<I", buf, p)
    p += 4 + n                                  # data-set label
    (n,) = struct.unpack_from("<I", buf, p)
    p += 4 + n                                  # TYPE attribute
    vars_ = []
    for _ in range(nvars):
        (n,) = struct.unpack_from("<H", buf, p)
        name = bytes(buf[p + 2:p + 2 + n]).decode()
        p += 2 + n
        typ, length, off = struct.unpack_from("<BII", buf, p)
        p += 9
        (n,) = struct.unpack_from("<H", buf, p)
        p += 2 + n                              # label
        p += 1 + buf[p]                         # format
        p += 1 + buf[p]                         # informat
        vars_.append((name, typ, length, off))
    return recoff, nobs, reclen, vars_


def read_numeric(path):
    """The names and the n x k matrix of the numeric variables of a data set."""
    buf = np.memmap(path, dtype=np.uint8, mode="r")
    recoff, nobs, reclen, vars_ = layout(buf)
    num = [(name, off) for name, typ, _, off in vars_ if typ == 1]
    recs = buf[recoff:recoff + nobs * reclen].reshape(nobs, reclen)
    if all(off % 8 == 0 for _, off in num) and reclen % 8 == 0:
        d = recs.view(np.float64)
        cols = [off // 8 for _, off in num]
        if cols == list(range(cols[0], cols[0] + len(cols))):
            x = d[:, cols[0]:cols[0] + len(cols)]
        else:
            x = d[:, cols]
    else:
        x = np.column_stack([recs[:, off:off + 8].copy().view(np.float64)[:, 0] for _, off in num])
    return [n for n, _ in num], x
