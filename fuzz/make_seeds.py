#!/usr/bin/env python3
"""Writes the seeds of fuzz_firmware_image, fuzz_control_file and fuzz_tool_readers into
corpus/<target>/seed-*: the real toolchain's firmware (the fixtures a normal build makes in
<build>/sample and <build>/tests/firmware, and small files linked here with binutils), the
hostile cases, control files as the release tool writes them, and the driven tools' output
as the readers' tests have it.

    fuzz/make_seeds.py <build folder>
"""
import os
import struct
import subprocess
import sys
import tempfile

HERE = os.path.dirname(os.path.abspath(__file__))


def write(target, name, data):
    folder = os.path.join(HERE, "corpus", target)
    os.makedirs(folder, exist_ok=True)
    with open(os.path.join(folder, "seed-" + name), "wb") as f:
        f.write(data)


def hex_record(kind, offset, data):
    body = bytes([len(data), offset >> 8, offset & 0xFF, kind]) + data
    return b":" + (body + bytes([(-sum(body)) & 0xFF])).hex().upper().encode() + b"\n"


def upper(address):
    return hex_record(4, 0, struct.pack(">H", address >> 16))


END = hex_record(1, 0, b"")


def link(workdir, name, assembler, linker, source, ld_args):
    src = os.path.join(workdir, name + ".s")
    obj = os.path.join(workdir, name + ".o")
    out = os.path.join(workdir, name + ".elf")
    with open(src, "w") as f:
        f.write(source)
    subprocess.run(assembler + ["-o", obj, src], check=True)
    subprocess.run(linker + ld_args + ["-o", out, obj], check=True)
    with open(out, "rb") as f:
        return f.read()


def firmware_seeds(build):
    t = "fuzz_firmware_image"
    fixtures = [
        ("f407", os.path.join(build, "sample/F407Blink/Release/F407Blink")),
        ("h743", os.path.join(build, "tests/firmware/H743Blink/Debug/H743Blink")),
        ("g031", os.path.join(build, "tests/firmware/G031Blink/Release/G031Blink")),
    ]
    for name, base in fixtures:
        for ext in ("elf", "hex"):
            with open(base + "." + ext, "rb") as f:
                write(t, f"{name}.{ext}", f.read())
        with open(base + ".bin", "rb") as f:
            write(t, f"{name}.bin-at-flash", struct.pack("<I", 0x08000000) + f.read())
    with open(fixtures[0][1] + ".hex", "rb") as f:
        f407hex = f.read()
    write(t, "f407-crlf.hex", f407hex.replace(b"\n", b"\r\n"))
    write(t, "f407-cr-only.hex", f407hex.replace(b"\n", b"\r"))

    # Data at the flash start and in the last 16 bytes of the address space: 132 bytes of
    # HEX spanning 4 GB.
    top = (upper(0x08000000) + hex_record(0, 0, bytes(range(16))) + upper(0xFFFF0000) +
           hex_record(0, 0xFFF0, bytes(range(16, 32))) + END)
    assert len(top) == 132
    write(t, "top-of-address-space.hex", top)
    write(t, "past-address-space.hex", upper(0xFFFF0000) + hex_record(0, 0xFFFF, b"\x01\x02") + END)
    write(t, "far-apart.hex", upper(0x08000000) + hex_record(0, 0, b"\xAA") +
          upper(0x080E0000) + hex_record(0, 0, b"\xBB") + END)
    write(t, "overlapping.hex", upper(0x08000000) + hex_record(0, 0, b"\x01\x02\x03\x04") +
          hex_record(0, 2, b"\xEE\xEE") + END)
    write(t, "segment-address.hex", hex_record(2, 0, b"\x10\x00") +
          hex_record(0, 0xFFFE, b"\x01\x02\x03\x04") + END)
    write(t, "start-records.hex", upper(0x08000000) + hex_record(0, 0, b"\x01") +
          hex_record(5, 0, b"\x08\x00\x01\x89") + hex_record(3, 0, bytes(4)) + END)
    write(t, "no-end-record.hex", upper(0x08000000) + hex_record(0, 0, b"\x01"))
    write(t, "after-end-record.hex", upper(0x08000000) + END + hex_record(0, 0, b"\x01"))
    write(t, "empty", b"")
    write(t, "blank-lines", b"\r\n \t\r\r\n")

    with tempfile.TemporaryDirectory() as work:
        arm_as, arm_ld = ["arm-none-eabi-as", "-mthumb"], ["arm-none-eabi-ld"]
        far = link(work, "far", arm_as, arm_ld,
                   ".section .text\n.word 0x20001000, 0x08000009\n"
                   ".section .far,\"a\"\n.word 0x12345678\n",
                   ["-Ttext=0x08000000", "--section-start=.far=0x080E0000"])
        write(t, "far-apart.elf", far)
        # The second segment moved onto the first.
        phoff = struct.unpack_from("<I", far, 28)[0]
        phentsize, phnum = struct.unpack_from("<HH", far, 42)
        loads = [i for i in range(phnum)
                 if struct.unpack_from("<I", far, phoff + i * phentsize)[0] == 1]
        overlap = bytearray(far)
        struct.pack_into("<I", overlap, phoff + loads[-1] * phentsize + 12, 0x08000004)
        write(t, "overlapping.elf", bytes(overlap))
        write(t, "cut-short.elf", far[: phoff + phnum * phentsize + 4])
        x86 = link(work, "x86", ["as", "--32"], ["ld", "-m", "elf_i386"],
                   ".text\n.globl _start\n_start: ret\n", ["-Ttext=0x08000000"])
        write(t, "x86.elf", x86)
        x86_64 = link(work, "x86_64", ["as"], ["ld"], ".text\n.globl _start\n_start: ret\n", [])
        write(t, "x86-64.elf", x86_64)


def control_file_seeds():
    t = "fuzz_control_file"
    fields = (b"version=1.0.0.19\n"
              b"url=https://updates.example.org/download/Tarnwick-1.0.0.19\n"
              b"size=2345678\n"
              b"sha256=" + b"0123456789abcdef" * 4 + b"\n")
    current = b"serial=1797177600\nexpires=2027-01-12T17:52:44Z\n"
    old_line = b"# programs up to 1.0.0.18 read the old signature only\nsignature=@\n"
    both = b"# Tarnwick update\n" + fields + current + b"signature-v2=@\n" + old_line
    write(t, "current", both)
    write(t, "current-crlf", both.replace(b"\n", b"\r\n"))
    write(t, "old-format", b"# Tarnwick update\n" + fields + b"signature=@\n")
    write(t, "unsigned", b"# Tarnwick update\n" + fields + current)
    write(t, "bad-signature", fields + current + b"signature-v2=" + b"A" * 86 + b"==\n")
    write(t, "malformed-signature", fields + current + b"signature-v2=abc\n")
    write(t, "repeated", fields + b"size=1\n" + current + b"signature-v2=@\n")
    write(t, "no-name", fields + b"=value\n" + current + b"signature-v2=@\n")
    write(t, "no-equals", fields + b"just words\n" + current + b"signature-v2=@\n")
    write(t, "midnight-24", fields + b"serial=5\nexpires=2027-01-12T24:00:00Z\nsignature-v2=@\n")
    write(t, "february-30", fields + b"serial=5\nexpires=2027-02-30T10:00:00Z\nsignature-v2=@\n")
    write(t, "serial-zero", fields + b"serial=0\nexpires=2027-01-12T17:52:44Z\nsignature-v2=@\n")
    write(t, "size-too-large", fields.replace(b"size=2345678", b"size=999999999999") + current +
          b"signature-v2=@\n")
    write(t, "url-without-host", fields.replace(b"https://updates.example.org", b"file://") +
          current + b"signature-v2=@\n")
    write(t, "empty", b"")


def tool_seed(flags, exit_code, reads, output):
    return bytes([flags, exit_code & 0xFF, len(reads)]) + bytes(reads) + output


def tool_reader_seeds():
    t = "fuzz_tool_readers"
    upload = (b"stm32flash 0.7\n\nhttp://stm32flash.sourceforge.net/\n\nUsing Parser : Raw BINARY\n"
              b"Size         : 276\nInterface serial_posix: 115200 8N1\nVersion      : 0x31\n"
              b"Option 1     : 0x00\nOption 2     : 0x00\nDevice ID    : 0x0413 (STM32F40xxx/41xxx)\n"
              b"- RAM        : Up to 128KiB  (12288b reserved by bootloader)\n"
              b"- Flash      : Up to 1024KiB (size first sector: 1x16384)\n- Option RAM : 16b\n"
              b"- System RAM : 30KiB\nWrite to memory\nErasing memory\n"
              b"\rWrote and verified address 0x08000100 (92.75%) "
              b"\rWrote and verified address 0x08000114 (100.00%) Done.\n\n"
              b"Starting execution at address 0x08000000... done.\n\n")
    write(t, "stm32flash-upload", tool_seed(0x04, 0, [], upload))
    write(t, "stm32flash-upload-7", tool_seed(0x04, 0, [7], upload))
    write(t, "stm32flash-upload-no-chip-lines", tool_seed(0x05, 0, [3, 11], upload))
    for case in (1, 2, 3):
        write(t, f"stm32flash-block-{case}", tool_seed(0x04 | case << 4, 0, [13], upload))
    write(t, "stm32flash-write-refused", tool_seed(0, 1, [], (
        b"Write to memory\nErasing memory\n\rWrote address 0x08000100 (50.00%) Got NACK from "
        b"device on command 0x31\nFailed to write memory at address 0x08000100\n")))
    write(t, "stm32flash-parity", tool_seed(0, 1, [], (
        b"Failed to set terminal flags\nError probing interface \"serial_posix\"\n"
        b"Cannot handle device \"/dev/pts/0\"\nFailed to open port: /dev/pts/0\n")))
    write(t, "stm32flash-silent", tool_seed(0, 2, [], b"stm32flash 0.7\n"))
    write(t, "stm32flash-not-run", tool_seed(0, -1, [], b""))
    write(t, "stm32flash-progress-odd", tool_seed(0, 0, [5], (
        b"\rWrote address 0x08000100 (1.2.3%) \rWrote and verified address 0x0800FF00 (4%) "
        b"\rWrote address 0x08000100 (99999999999999999999.5%) - Flash : 64KiB\n")))

    probes = (b"Found 2 stlink programmers\n1.\n  version:    V2J37S7\n"
              b"  serial:     066DFF575251717867154417\n"
              b"  flash:      1048576 (pagesize: 16384)\n  sram:       196608\n"
              b"  chipid:     0x0413\n  descr:      F4xx\n2.\n  version:    V3J10\n"
              b"  serial:     066DFF485550755187121723\n  flash:      0 (pagesize: 0)\n"
              b"  sram:       0\n  chipid:     0x0497\n")
    write(t, "st-info-two-probes", tool_seed(0x02, 0, [], probes))
    write(t, "st-info-by-serial", tool_seed(0x0A, 0, [9], probes))
    write(t, "st-info-dev-type", tool_seed(0x02, 0, [], (
        b"Found 1 stlink programmers\nversion: V2J43S28\nserial: 0671FF343056363043090732\n"
        b"flash: 524288 (pagesize: 16384)\nsram: 131072\nchipid: 0x431\n"
        b"dev-type: STM32F411xC_xE\n")))
    write(t, "st-info-no-probe", tool_seed(0x02, 0, [], b"Found 0 stlink programmers\n"))
    write(t, "st-info-no-chip", tool_seed(0x02, 0, [], (
        b"Found 1 stlink programmers\n  version:    V2J37S7\n"
        b"  serial:     066DFF575251717867154417\n  flash:      0 (pagesize: 0)\n"
        b"  sram:       0\n  chipid:     0x0000\n")))
    write(t, "st-info-permission", tool_seed(0x02, 0, [], (
        b"libusb: error [get_usbfs_fd] libusb couldn't open USB device /dev/bus/usb/001/005, "
        b"errno=13\nlibusb: error [get_usbfs_fd] libusb requires write access to USB device "
        b"nodes\nFound 0 stlink programmers\n")))

    write_run = (b"st-flash 1.6.0\n2020-07-28T22:36:19 INFO common.c: Loading device "
                 b"parameters....\n2020-07-28T22:36:19 INFO common.c: Attempting to write 36812 "
                 b"(0x8fcc) bytes to stm32 address: 134217728 (0x8000000)\n"
                 b"2020-07-28T22:36:19 INFO common.c: Finished erasing 2 pages of 32768 (0x8000) "
                 b"bytes\n1/2 pages written\n2/2 pages written\n2020-07-28T22:36:20 INFO "
                 b"common.c: Flash written and verified! jolly good!\n")
    write(t, "st-flash-write", tool_seed(0x07, 0, [], write_run))
    write(t, "st-flash-write-cut", tool_seed(0x07, 0, [1, 2, 30], write_run))
    write(t, "st-flash-block-2", tool_seed(0x07 | 2 << 4, 0, [], write_run))
    write(t, "st-flash-unknown-chip", tool_seed(0x03, 1, [], (
        b"st-flash 1.7.0\n2022-09-29T14:32:12 INFO usb.c: Unable to match requested speed "
        b"1800 kHz, using 1600 kHz\n2022-09-29T14:32:12 WARN common.c: unknown chip id! 0x497\n"
        b"Failed to connect to target\n")))
    write(t, "st-flash-no-probe", tool_seed(0x03, 1, [], (
        b"st-flash 1.7.0\n2024-01-01T10:00:00 WARN usb.c: Couldn't find any ST-Link devices\n")))
    write(t, "st-flash-huge-pages", tool_seed(0x03, 0, [], b"1" * 400 + b"/" + b"9" * 400 +
          b" pages written\n" + b"9" * 400 + b"/" + b"9" * 400 + b" pages written\n"))


def main():
    if len(sys.argv) != 2:
        sys.exit(__doc__)
    firmware_seeds(os.path.abspath(sys.argv[1]))
    control_file_seeds()
    tool_reader_seeds()


if __name__ == "__main__":
    main()
