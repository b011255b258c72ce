#!/usr/bin/python3
"""Checks the resources of the Windows program: the icon group IDI_ICON1,
which Explorer and the taskbar show, the version information, whose
versions must be the project's, and the application manifest (resource 1 of
type 24): asInvoker, Windows 7 to 11, per-monitor DPI awareness of the first
version, as Qt 5.15 sets it. Prints the manifest as read back."""

import argparse
import sys
import xml.etree.ElementTree as ElementTree

import pefile

RT_MANIFEST = 24
SUPPORTED_OS = {
    "{35138b9a-5d96-4fbd-8e2d-a2440225f93a}": "Windows 7",
    "{4a2f28e3-53b9-4441-ba9c-d69d4a4a6e38}": "Windows 8",
    "{1f676c76-80e1-4239-95bb-83d0f6d0da78}": "Windows 8.1",
    "{8e0f7a12-bfb3-4fe8-b9a5-48fd50a15a9a}": "Windows 10 and 11",
}


def manifest_of(pe):
    """The bytes of resource 1 of type RT_MANIFEST, or None."""
    resources = getattr(pe, "DIRECTORY_ENTRY_RESOURCE", None)
    for kind in resources.entries if resources else []:
        if kind.id != RT_MANIFEST:
            continue
        for entry in kind.directory.entries:
            if entry.id == 1:
                data = entry.directory.entries[0].data.struct
                return pe.get_data(data.OffsetToData, data.Size)
    return None


def manifest_problems(text):
    problems = []
    try:
        root = ElementTree.fromstring(text)
    except ElementTree.ParseError as error:
        return [f"the manifest is no XML: {error}"]
    levels = [e.get("level") for e in root.iter() if e.tag.endswith("}requestedExecutionLevel")]
    if levels != ["asInvoker"]:
        problems.append(f"requestedExecutionLevel is {levels}, not asInvoker")
    systems = {e.get("Id", "").lower() for e in root.iter() if e.tag.endswith("}supportedOS")}
    if systems != set(SUPPORTED_OS):
        problems.append(f"supportedOS names {sorted(systems)}, not Windows 7 to 11")
    aware = [(e.tag.split("}")[1], (e.text or "").strip()) for e in root.iter()
             if e.tag.endswith("}dpiAware") or e.tag.endswith("}dpiAwareness")]
    if sorted(aware) != [("dpiAware", "true/pm"), ("dpiAwareness", "PerMonitor")]:
        problems.append(f"DPI awareness is {aware}, not per monitor (true/pm, PerMonitor)")
    return problems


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

    manifest = manifest_of(pe)
    if manifest is None:
        problems.append("no application manifest (resource 1 of type 24)")
    else:
        problems += manifest_problems(manifest)
        print("manifest (resource 1 of type 24), as read back:")
        print(manifest.decode("utf-8", errors="replace").strip())

    for problem in problems:
        print(problem)
    print(f"icon groups {groups}; version strings {strings}")
    return 1 if problems else 0


if __name__ == "__main__":
    sys.exit(main())
