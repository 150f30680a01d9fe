#!/usr/bin/env python3
"""Writes the seed corpora under tests/fuzz/corpus/<target>/ from the
command lines, formats and operands of kep's documentation. Run it again
after changing the lists; the files it writes are committed."""
import os
import struct

HERE = os.path.dirname(os.path.abspath(__file__))
MACHINE = 25  # fuzz::kMachineBytes

COMMAND_LINES = [
    [], ["-?"], ["-B"], ["-a", "-f", "$H"], ["-ay"], ["-b"], ["-bb"], ["-bbb"], ["-c", "12:00"],
    ["-d"], ["-eD"], ["-e"], ["-ed"], ["-ex"], ["-f", "$H", "-eh"], ["-f"], ["-f?"], ["-fl"], ["-k"],
    ["-k", "10:00"], ["-s"], ["-n"], ["-q"], ["-q", "-eh"], ["-r", "10:00", "15/6/2001"], ["-r", "10:00"],
    ["-r"], ["-rr"], ["-m"], ["-t", "1/1/2001"], ["-t", "10:30"], ["-tt"], ["-v"], ["10:00", "90m"],
    ["10:00", "=m"], ["10:00"], ["10:30"], ["1h", "=m", "+", "30m"], ["1h"], ["25:00"],
    ["5m", "+", "10m", "="], ["=d"], ["=?"], ["=x"], ["-w"], ["-y"], ["/bb"], ["-bq"], ["$H:$n"], [""],
    ["12:00", "-", "13:30"], ["1/1/2000", "-", "1/1/2001", "=w"], ["3d", "+", "4h"], ["12:00", "3d", "+", "1d"],
    ["31/1/2001", "+", "1M"], ["99999999999:1"], ["1/1/99999999999"], ["4294967296s"], ["15/6/79"],
    ["-ehb"], ["-f", "-b"], ["-aq", "-eM"], ["-c", "-q"], ["-nm"], ["-dv"], ["-k", "1/1/2001"],
]

FORMATS = [
    "$", "$$", "$$$", "$$d", "$+2C  $D, $d $M, $Y", "$+2C", "$+2T", "$+C $b", "$+H", "$+T", "$+x", "$-0D",
    "$-0M", "$-D", "$-H", "$-b", "$-c", "$0", "$0$", "$01D", "$01H", "$02Y", "$02b", "$03", "$03H", "$0B",
    "$0D", "$0D, $1b $+C", "$0H", "$0M", "$0Y", "$0b", "$0m", "$1$d", "$12Y", "$12b", "$1D", "$1H", "$1M",
    "$1Y", "$1b", "$1c", "$1d", "$1m", "$1p", "$1w", "$1y", "$2", "$20b", "$23", "$23H", "$2D", "$2H",
    "$2Y", "$2b", "$2b$3d", "$2m", "$3", "$30", "$30H", "$32", "$32H", "$3D", "$3H", "$3Y", "$3b", "$3m",
    "$A", "$A.", "$B", "$C", "$D", "$D, $d. $M $Y  $+2C", "$H", "$M", "$T", "$Y", "$Y$0m$0d$0H$0n$0s",
    "$a", "$b", "$c", "$d $M is the $1y day of $Y.", "$d", "$h", "$l", "$m", "$n", "$p", "$s", "$t",
    "$w", "$x", "$y", "The time is $a.", "It is the $1w week of $Y.",
]

OPERANDS = [
    ["12:00", "13:30"], ["12:00", "13:00"], ["1/1/2000", "1/1/2001"], ["3d", "4h"], ["1d", "3d"],
    ["90m"], ["12:34:56"], ["25/12/2001"], ["12:00", "90m"], ["3d"], ["12:00", "3d", "1d"],
    ["31/1/2001", "1M"], ["1d2h30m"], ["1h30"], ["1y", "2y"], ["10h:30"], ["15/6/100"],
    ["99999999999:1"], ["1/1/99999999999"], ["4294967296s"], ["65535y"], ["32767M", "1s"],
]

CALIBRATION_FILES = [
    b"", b"\x00" * 12, struct.pack("<iii", 678000000, 120, 864000), struct.pack("<iii", 678000000, 0, 0),
    struct.pack("<iii", -1, -2147483648, 2147483647), struct.pack("<iii", 678000000, 5, 86400) + b"junk",
    b"\xff" * 7, b"garbage text that is not a record",
]


def machine(file_bytes=b"", flags=0, update_after=0):
    head = bytearray(MACHINE)
    head[15] = flags
    head[23] = len(file_bytes)
    head[22] = 0x40  # a key after 34 polls
    head[24] = update_after
    return bytes(head) + file_bytes


def fresh(target):
    """The target's folder, emptied of generated seeds; the reproducers of
    past findings (regression-*) stay."""
    path = os.path.join(HERE, "corpus", target)
    os.makedirs(path, exist_ok=True)
    for name in os.listdir(path):
        if not name.startswith("regression-"):
            os.remove(os.path.join(path, name))
    return path


def write(path, name, data):
    with open(os.path.join(path, name), "wb") as f:
        f.write(data)


def main():
    path = fresh("command_line")
    for i, args in enumerate(COMMAND_LINES):
        write(path, "args-%02d" % i, machine() + b"\0".join(a.encode() for a in args))
    present = 1 << 3
    for i, record in enumerate(CALIBRATION_FILES):
        for j, args in enumerate([["-v"], ["-d"], ["-r", "10:00"]]):
            write(path, "file-%02d-%d" % (i, j), machine(record, present) + b"\0".join(a.encode() for a in args))

    for i, record in enumerate(CALIBRATION_FILES[:4]):
        for j, args in enumerate([["-m"], ["-nm"]]):
            write(path, "monitor-%02d-%d" % (i, j), machine(record, present, 9) + b"\0".join(a.encode() for a in args))

    path = fresh("format")
    for i, text in enumerate(FORMATS):
        head = bytearray(28)
        head[22] = 0x00
        head[23] = 0x81  # a large buffer
        write(path, "format-%03d" % i, bytes(head) + text.encode())
        head[22], head[23] = 5, 0  # five characters: cut short
        write(path, "short-%03d" % i, bytes(head) + text.encode())

    path = fresh("calculator")
    for i, args in enumerate(OPERANDS):
        for op in range(3):
            head = bytes([op, 0, 0, 0, 0, 0, 0, 1])
            write(path, "operands-%02d-%d" % (i, op), head + b"\0".join(a.encode() for a in args))

    path = fresh("calibration")
    for i, record in enumerate(CALIBRATION_FILES):
        for action in range(22):
            write(path, "file-%02d-%02d" % (i, action), bytes([action]) + machine(record, 0, 9 if action in (8, 9) else 0))


MACHINE_FILES = [
    "system: 2001-07-03 13:05:09.00\nrtc: 2001-07-03 13:05:09\ncountry: none\n",
    "# kep virtual PC\nsystem: 2001-07-03 13:05:09.00 running 1766400000.25\n"
    "rtc: 2001-07-03 13:05:09 running 1766400000\ncountry: 1 / : 24 , .\nkeys: x\n",
    "system: 2001-07-03 13:05:09.00  # frozen\nrtc: stopped\ncountry: 0 - . 12 . ,\n",
    "system: 2099-12-31 23:59:59.99\nrtc: 2001-13-3A 1F:05:09 stopped\ncountry: 2 . : 24   ,\nkeys: \n",
    "system: 1980-01-01 00:00:00\nrtc: FF99-07-03 99:99:99\n",
]


def machine_files():
    path = fresh("machine_file")
    for i, text in enumerate(MACHINE_FILES):
        write(path, "machine-%02d" % i, text.encode())


def runtime_seeds():
    import struct
    path = fresh("runtime")
    # One conversion each: d i u x X c s f %, with flags, widths and precisions.
    for conversion in range(9):
        for flags, width, precision in [(0, 0, 0), (0x0F, 0x4A, 0x82), (0x01, 0xC0, 0xC3), (0x02, 0x48, 0x00)]:
            value = struct.pack("<d", -1234.5678) if conversion == 7 else struct.pack("<q", -123456789)
            data = bytes([1, conversion, flags, width, precision, conversion % 6, 0x80, 5]) + value
            write(path, "format-%d-%02x" % (conversion, flags), data)
    for i, (a, b) in enumerate([(1.0, 3.0), (0.1, 0.2), (1e308, 1e308), (5e-324, 0.5), (-0.0, 0.0), (2.5, -7.25)]):
        write(path, "arithmetic-%d" % i, bytes([0]) + struct.pack("<dd", a, b))


if __name__ == "__main__":
    runtime_seeds()
    machine_files()
    main()
