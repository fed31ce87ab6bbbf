#!/usr/bin/env python3
# SPDX-License-Identifier: MIT
# The set-up snippets of doc/editors.md are the files the editor tests load: every block that
# follows a line `<!-- snippet: PATH -->` holds exactly the text of PATH (from the source root),
# and each editor's snippet is shown.
#   doc_snippets_test.py doc/editors.md
import os
import re
import sys

REQUIRED = ['editors/nvim/tv2bk.lua', 'editors/emacs/tv2bk.el']
BLOCK = re.compile(r'^<!-- snippet: (\S+) -->\n```[a-z]*\n(.*?)^```$', re.M | re.S)


def main(doc):
    root = os.path.dirname(os.path.dirname(os.path.abspath(doc)))
    text = open(doc, encoding='utf-8').read()
    shown = {}
    passed = failed = 0
    for m in BLOCK.finditer(text):
        path, block = m[1], m[2]
        shown[path] = True
        if block == open(os.path.join(root, path), encoding='utf-8').read():
            passed += 1
        else:
            print(f'FAIL {doc}: the block after "snippet: {path}" is not that file')
            failed += 1
    markers = len(re.findall(r'^<!-- snippet:', text, re.M))
    if markers != len(shown):
        print(f'FAIL {doc}: {markers} snippet markers, {len(shown)} with a block after them')
        failed += 1
    for path in REQUIRED:
        if path not in shown:
            print(f'FAIL {doc}: no snippet of {path}')
            failed += 1
    print(f'{passed} passed, {failed} failed')
    return 1 if failed else 0


if __name__ == '__main__':
    sys.exit(main(sys.argv[1]))
