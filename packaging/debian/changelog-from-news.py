#!/usr/bin/env python3
"""Makes the Debian changelog from the project's NEWS.

    changelog-from-news.py NEWS CONTROL          the changelog, on standard output
    changelog-from-news.py --version NEWS        the newest release's version

NEWS holds, newest first, one heading "Version X.Y.Z (YYYY-MM-DD)" per release (underlined
with dashes) and below it the release's changes, one "- " item each, continued by lines
indented by two spaces. Anything else in a release is refused rather than left out of the
changelog. The package name and the maintainer come from the source stanza of CONTROL.
"""

import datetime
import re
import sys
import textwrap

HEADING = re.compile(r"^Version (\d+)\.(\d+)\.(\d+) \((\d{4}-\d{2}-\d{2})\)$")
WIDTH = 78  # lintian wants changelog lines of at most 80 columns


class NewsError(Exception):
    pass


def read_releases(path):
    """The releases of NEWS, newest first: (version, date, [item text, ...])."""
    releases = []
    with open(path, encoding="utf-8") as news:
        lines = news.read().splitlines()
    for number, line in enumerate(lines, 1):
        where = f"{path}:{number}"
        heading = HEADING.match(line)
        if heading:
            version = tuple(int(part) for part in heading.group(1, 2, 3))
            try:
                date = datetime.date.fromisoformat(heading.group(4))
            except ValueError:
                raise NewsError(f"{where}: no such date {heading.group(4)}") from None
            if releases and version >= releases[-1][0]:
                raise NewsError(f"{where}: version {line[8:]} is not older than the one above it")
            releases.append((version, date, []))
        elif not releases or line == "" or re.fullmatch(r"-+", line):
            continue
        elif line.startswith("- "):
            releases[-1][2].append(line[2:].strip())
        elif line.startswith("  ") and releases[-1][2]:
            releases[-1][2][-1] += " " + line.strip()
        else:
            raise NewsError(f"{where}: a release holds only \"- \" items and their indented lines")
    if not releases:
        raise NewsError(f"{path}: no heading \"Version X.Y.Z (YYYY-MM-DD)\"")
    for version, _, items in releases:
        if not items:
            raise NewsError(f"{path}: version {'.'.join(map(str, version))} lists no changes")
    return releases


def read_source_fields(path):
    fields = {}
    with open(path, encoding="utf-8") as control:
        for line in control:
            if line.strip() == "":
                break  # the source stanza ends at the first blank line
            name, _, value = line.partition(":")
            fields[name] = value.strip()
    for name in ("Source", "Maintainer"):
        if not fields.get(name):
            raise NewsError(f"{path}: the source stanza has no {name}")
    return fields


def changelog(releases, source):
    entries = []
    for version, date, items in releases:
        text = f"{source['Source']} ({'.'.join(map(str, version))}) unstable; urgency=medium\n\n"
        for item in items:
            text += textwrap.fill(item, WIDTH, initial_indent="  * ", subsequent_indent="    ",
                                  break_on_hyphens=False) + "\n"
        # The release's day, at its start in UTC: NEWS knows no time of day.
        stamp = datetime.datetime(date.year, date.month, date.day, tzinfo=datetime.timezone.utc)
        text += f"\n -- {source['Maintainer']}  {stamp.strftime('%a, %d %b %Y %H:%M:%S %z')}\n"
        entries.append(text)
    return "\n".join(entries)


def main(arguments):
    try:
        if len(arguments) == 2 and arguments[0] == "--version":
            print(".".join(map(str, read_releases(arguments[1])[0][0])))
        elif len(arguments) == 2:
            sys.stdout.write(changelog(read_releases(arguments[0]), read_source_fields(arguments[1])))
        else:
            print("usage: changelog-from-news.py NEWS CONTROL | --version NEWS", file=sys.stderr)
            return 2
    except (NewsError, OSError) as error:
        print(f"changelog-from-news: {error}", file=sys.stderr)
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
