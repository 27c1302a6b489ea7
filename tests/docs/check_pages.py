#!/usr/bin/env python3
"""The reference pages. Every function Contents.m lists has its Markdown source in docs/
and its page in html/; every link of a page names an existing file and, after '#', an
anchor of it (links to other sites are not followed); the Markdown sources link to
sources that exist; info.xml and html/helptoc.xml parse and name existing files.

The release checks import it for the zip and the Octave package.
Usage: check_pages.py <source tree> <built docs folder (info.xml, html/)>
Prints one line per fault; exits 1 on any."""

import html.parser
import os
import re
import sys
import xml.etree.ElementTree as ElementTree


def listed_functions(contents_text):
    """The functions a Contents.m lists, one '%   name  - text' line each."""
    return re.findall(r"^%   (\w+) +- ", contents_text, re.M)


class _Page(html.parser.HTMLParser):
    def __init__(self):
        super().__init__()
        self.links, self.ids = [], set()

    def handle_starttag(self, tag, attrs):
        attrs = dict(attrs)
        if "id" in attrs:
            self.ids.add(attrs["id"])
        if tag == "a" and "href" in attrs:
            self.links.append(attrs["href"])
        if tag == "img" and "src" in attrs:
            self.links.append(attrs["src"])


def _parse(path):
    page = _Page()
    with open(path, encoding="utf-8") as f:
        page.feed(f.read())
    return page


def _resolves(base, link, ids_of):
    """Why LINK of a file in BASE does not resolve, or None."""
    if re.match(r"[a-z]+:", link):
        return None  # another site: not followed
    target, _, anchor = link.partition("#")
    path = os.path.normpath(os.path.join(base, target)) if target else None
    if path is not None and not os.path.isfile(path):
        return f"{link}: no such file"
    if anchor and (path is None or path.endswith(".html")) and anchor not in ids_of(path):
        return f"{link}: no anchor {anchor}"
    return None


def page_faults(html_dir, names):
    """Faults of the pages in HTML_DIR: a page missing for a name, a link that does not
    resolve."""
    faults = [f"{html_dir}: no page {name}.html" for name in names
              if not os.path.isfile(os.path.join(html_dir, name + ".html"))]
    ids = {}

    def ids_of(path):
        if path not in ids:
            ids[path] = _parse(path).ids
        return ids[path]

    for file in sorted(os.listdir(html_dir)):
        if file.endswith(".html"):
            page = os.path.join(html_dir, file)
            for link in _parse(page).links:
                # A link to an anchor alone is one of the page itself.
                why = _resolves(html_dir, link, lambda target: ids_of(target or page))
                if why:
                    faults.append(f"{page}: {why}")
    return faults


def toc_faults(root):
    """Faults of ROOT/info.xml and the helptoc.xml of its help location."""
    info = os.path.join(root, "info.xml")
    try:
        product = ElementTree.parse(info).getroot()
    except (OSError, ElementTree.ParseError) as e:
        return [f"{info}: {e}"]
    faults = []
    if product.tag != "productinfo":
        faults.append(f"{info}: the root is {product.tag}, not productinfo")
    for tag in ("matlabrelease", "name", "type", "icon", "help_location"):
        if product.find(tag) is None:
            faults.append(f"{info}: no {tag}")
    location = (product.findtext("help_location") or "").strip()
    help_dir = os.path.join(root, location)
    toc = os.path.join(help_dir, "helptoc.xml")
    try:
        items = list(ElementTree.parse(toc).getroot().iter("tocitem"))
    except (OSError, ElementTree.ParseError) as e:
        return faults + [f"{toc}: {e}"]
    if not items:
        faults.append(f"{toc}: no tocitem")
    for item in items:
        target = item.get("target")
        if not target:
            faults.append(f"{toc}: a tocitem without a target")
            continue
        why = _resolves(help_dir, target, lambda path: _parse(path).ids)
        if why:
            faults.append(f"{toc}: {why}")
    return faults


def source_faults(docs_dir, names):
    """Faults of the Markdown sources: a function without its source, a link to a file
    that is not there."""
    faults = [f"{docs_dir}: no {name}.md" for name in names
              if not os.path.isfile(os.path.join(docs_dir, name + ".md"))]
    for file in sorted(os.listdir(docs_dir)):
        if not file.endswith(".md"):
            continue
        with open(os.path.join(docs_dir, file), encoding="utf-8") as f:
            text = f.read()
        for link in re.findall(r"\]\(([^)\s]+)\)", text):
            target = link.partition("#")[0]
            if target and not re.match(r"[a-z]+:", link) and \
                    not os.path.isfile(os.path.join(docs_dir, target)):
                faults.append(f"{docs_dir}/{file}: {link}: no such file")
    return faults


def main(source_dir, docs_dir):
    with open(os.path.join(source_dir, "toolbox", "Contents.m"), encoding="utf-8") as f:
        names = listed_functions(f.read())
    if not names:
        print("Contents.m lists no function")
        return 1
    faults = source_faults(os.path.join(source_dir, "docs"), names)
    faults += page_faults(os.path.join(docs_dir, "html"), names + ["locmex"])
    faults += toc_faults(docs_dir)
    for fault in faults:
        print(fault)
    print(f"check_pages: {len(names)} functions, {len(faults)} faults")
    return 1 if faults else 0


if __name__ == "__main__":
    if len(sys.argv) != 3:
        sys.exit(__doc__)
    sys.exit(main(sys.argv[1], sys.argv[2]))
