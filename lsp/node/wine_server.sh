#!/usr/bin/env bash
# tv2bk-lsp.exe under wine as the server the Node driver starts: TV2BK_LSP_WINE names wine and
# TV2BK_LSP_EXE the program; wine's own messages on standard error are left out.
exec "${TV2BK_LSP_WINE:?}" "${TV2BK_LSP_EXE:?}" "$@" 2>/dev/null
