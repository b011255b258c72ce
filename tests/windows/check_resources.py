#!/usr/bin/python3
"""Checks the resources of the Windows program: the icon group IDI_ICON1,
which Explorer and the taskbar show, and the version information, whose
versions must be the project's."""

import argparse
import sys

import pefile


def main():
    parser = argparse.ArgumentParser(description=__doc__)
    parser.add_argument("exe")
    parser.add_argument("--version", required=True, help="the project version, e.g. 1.0.0")
    args = parser.parse_args()

    pe = pefile.PE(args.exe)
    problems = []

    groups = []
    resources = getattr(pe, "DIRECTORY_ENTRY_RESOURCE", None)
    for entry in resources.entries if resources else []:
        if entry.id == pefile.RESOURCE_TYPE["RT_GROUP_ICON"]:
            groups = [str(item.name) if item.name else item.id for item in entry.directory.entries]
    if "IDI_ICON1" not in groups:
        problems.append(f"no icon group IDI_ICON1 (icon groups: {groups})")

    strings = {}
    for info in getattr(pe, "FileInfo", []) or []:
        for block in info:
            for table in getattr(block, "StringTable", []):
                strings.update({k.decode(): v.decode() for k, v in table.entries.items()})
    for key in ("ProductName", "CompanyName", "LegalCopyright", "FileDescription"):
        if not strings.get(key):
            problems.append(f"version information lacks {key}")
    for key in ("FileVersion", "ProductVersion"):
        if strings.get(key) != args.version:
            problems.append(f"{key} is {strings.get(key)!r}, not {args.version!r}")
    fixed = pe.VS_FIXEDFILEINFO[0] if getattr(pe, "VS_FIXEDFILEINFO", None) else None
    expected = [int(part) for part in args.version.split(".")] + [0]
    if fixed is None:
        problems.append("no fixed file version")
    else:
        numbers = [fixed.FileVersionMS >> 16, fixed.FileVersionMS & 0xFFFF,
                   fixed.FileVersionLS >> 16, fixed.FileVersionLS & 0xFFFF]
        if numbers != expected[:4]:
            problems.append(f"fixed file version is {numbers}, not {expected[:4]}")

    for problem in problems:
        print(problem)
    print(f"icon groups {groups}; version strings {strings}")
    return 1 if problems else 0


if __name__ == "__main__":
    sys.exit(main())
