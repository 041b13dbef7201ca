#!/usr/bin/python3
"""Doxygen's input filter for the public headers: their comments are written for readers of the
headers, in plain C and C++ comments, and this makes them the documentation Doxygen reads.

A comment block of its own lines documents the declaration that follows it (/* -> /**,
// -> ///); a comment after code on the same line documents that member (/*< and //<). The
header's opening comment, before its include guard, documents the file (a line is added there
for the \\file command).

Why a filter rather than Doxygen's own comment forms in the headers: the headers are read far
more often in an editor than through the reference, and plain comments read best there
(placeholders such as <rows> would otherwise need escaping as \\<rows\\>); every comment of a
public header documents what follows it, so with the filter a new declaration is in the
reference as soon as it has a comment, where with /// a plain // would drop it silently (the
reference cannot warn about undocumented members: the C++ interface keeps some on purpose).
"""
import re
import sys


# <word> in prose (placeholders such as <result>) is text, not an HTML tag.
PLACEHOLDER = re.compile(r"<(/?[A-Za-z_][A-Za-z0-9_]*)>")
TRAILING = re.compile(r"^(\s*\S.*?\s)(/\*|//)(?![*/!<])(.*)$")


def filtered(lines):
    out = []
    in_file_comment = None  # None: not reached yet; True: inside it; False: past it
    for line in lines:
        stripped = line.lstrip()
        if stripped.startswith("/*") and not stripped.startswith("/**"):
            file_comment = in_file_comment is None
            line = line.replace("/*", "/** \\file\n *" if file_comment else "/**", 1)
            in_file_comment = file_comment and "*/" not in stripped
        elif stripped.startswith("//") and not stripped.startswith("///"):
            file_comment = in_file_comment is None
            line = line.replace("//", "/// \\file\n///" if file_comment else "///", 1)
            if file_comment:
                in_file_comment = True
        else:
            if in_file_comment and not stripped.startswith("//") and "*/" in stripped:
                in_file_comment = False
            elif in_file_comment and not (stripped.startswith("*") or stripped.startswith("//")):
                in_file_comment = False
            m = TRAILING.match(line)
            if m and not stripped.startswith(("#include", "#error")):
                marker = "///<" if m.group(2) == "//" else "/**<"
                line = f"{m.group(1)}{marker}{m.group(3)}\n"
        if in_file_comment is None and stripped and not stripped.startswith(("/", "*")):
            in_file_comment = False  # code before any comment: the file has no comment
        comment_at = min((i for i in (line.find("//"), line.find("/*"), line.find(" * "))
                          if i >= 0), default=-1)
        if comment_at >= 0 or stripped.startswith("*"):
            at = max(comment_at, 0)
            line = line[:at] + PLACEHOLDER.sub(r"\\<\1\\>", line[at:])
        out.append(line)
    return out


if __name__ == "__main__":
    with open(sys.argv[1], encoding="utf-8") as f:
        sys.stdout.write("".join(filtered(f.readlines())))
