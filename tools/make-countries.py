#!/usr/bin/env python3
"""Writes assets/countries.json from Debian's iso-codes list (package iso-codes).

Each entry is {"name": ..., "code": ...} with the lower-case two-letter code,
sorted by code so the list lines up with the flag pictures, which are named
by code and loaded in name order. The common name is used where one exists
("Bolivia" rather than "Bolivia, Plurinational State of").

Usage: tools/make-countries.py [ISO_3166_1_JSON] [OUTPUT]
"""
import json
import pathlib
import sys

ROOT = pathlib.Path(__file__).resolve().parent.parent
SOURCE = pathlib.Path("/usr/share/iso-codes/json/iso_3166-1.json")
OUTPUT = ROOT / "assets" / "countries.json"


def main() -> int:
    source = pathlib.Path(sys.argv[1]) if len(sys.argv) > 1 else SOURCE
    output = pathlib.Path(sys.argv[2]) if len(sys.argv) > 2 else OUTPUT
    entries = json.loads(source.read_text(encoding="utf-8"))["3166-1"]
    countries = sorted(
        ({"name": e.get("common_name", e["name"]), "code": e["alpha_2"].lower()} for e in entries),
        key=lambda c: c["code"],
    )
    lines = ",\n".join("  " + json.dumps(c, ensure_ascii=False) for c in countries)
    output.write_text("[\n" + lines + "\n]\n", encoding="utf-8")
    print(f"{output}: {len(countries)} countries")
    return 0


if __name__ == "__main__":
    sys.exit(main())
