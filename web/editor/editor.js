// SPDX-License-Identifier: MIT
// The editable source pane: a CodeMirror editor over a file's bytes through the page's own line
// codec, so that what is saved is the file's bytes but for the edits. Bundled into the page's
// editor.js by esbuild at build time; CodeMirror's styles are written under the page's policy
// with its nonce. A character the encoding has no byte for is refused as it is typed or pasted,
// with a message naming it.
import { EditorState } from '@codemirror/state';
import { EditorView, keymap, lineNumbers, highlightActiveLine } from '@codemirror/view';
import { defaultKeymap, history, historyKeymap } from '@codemirror/commands';
import { linter, lintGutter, setDiagnostics } from '@codemirror/lint';
import { autocompletion } from '@codemirror/autocomplete';
import { searchKeymap } from '@codemirror/search';
import { FileBytes, toBytes, toLines } from './codec.js';

const SEVERITY = { error: 'error', warning: 'warning' };
const TAB_STOP = 8;  // as help sources set their tabs, and the panes show them

// The page's style nonce, as its policy names it.
function styleNonce() {
  const meta = document.querySelector('meta[http-equiv="Content-Security-Policy"]');
  const found = meta && /'nonce-([^']+)'/.exec(meta.content);
  return found ? found[1] : '';
}

// An editor in `parent` over `bytes`. `onBytes(bytes)` is called after each edit with the
// file's new bytes; `onRefused(characters)` when an edit is refused; `complete(bytes, column)`
// answers, for the bytes of a line with the cursor before byte `column`, a promise of
// {from, names}: the topic names that may stand at the cursor, from byte `from` of the line, or
// null. Returns {view, readOnly, setProblems([{line, column, severity, text}]),
// holdMarks(before, after), destroy()}, or null for bytes it cannot show.
export function openEditor(parent, { bytes, encoding, label, onBytes, onRefused, complete }) {
  const shown = toLines(bytes, encoding);
  const exact = shown && (() => {
    const back = toBytes(shown.lines, shown.ends, encoding).bytes;
    return back && back.length === bytes.length && back.every((b, i) => b === bytes[i]);
  })();
  const readOnly = !exact;
  let editsSinceMarks = 0;
  const fileBytes = new FileBytes(shown ? shown.lines : [''], shown ? shown.ends : [''], encoding);

  // Each edit is refused whole if its text holds a character the encoding has no byte for.
  const guard = EditorState.transactionFilter.of((tr) => {
    if (!tr.docChanged || readOnly) return tr;
    const inserted = [];
    tr.changes.iterChanges((_a, _b, _c, _d, text) => inserted.push(text.toString()));
    const { missing } = toBytes([inserted.join('')], [''], encoding);
    if (missing.length) {
      onRefused(missing);
      return [];
    }
    return tr;
  });

  const view = new EditorView({
    parent,
    state: EditorState.create({
      doc: shown ? shown.lines.join('\n') : '',
      extensions: [
        EditorView.cspNonce.of(styleNonce()),
        EditorState.readOnly.of(readOnly),
        EditorState.tabSize.of(TAB_STOP),
        EditorView.contentAttributes.of({ 'aria-label': label }),
        lineNumbers(), highlightActiveLine(), history(), lintGutter(), linter(null),
        keymap.of([...defaultKeymap, ...historyKeymap, ...searchKeymap]),
        guard,
        autocompletion({
          override: [async (context) => {
            const line = context.state.doc.lineAt(context.pos);
            const column = context.pos - line.from;
            // The line's bytes as the file holds them (a lone LF included), so that the
            // columns are the file's.
            const bytes = toBytes([line.text], [''], encoding).bytes;
            const before = toBytes([line.text.slice(0, column)], [''], encoding).bytes;
            const found = bytes && before && await complete(bytes, before.length);
            if (!found) return null;
            const from = toLines(bytes.subarray(0, found.from), encoding).lines[0].length;
            if (!context.explicit && from === column && !context.matchBefore(/./)) return null;
            // While what is typed still begins a name, the list is filtered as it stands
            // rather than asked for again at each keystroke.
            return { from: line.from + from,
              options: found.names.map((name) => ({ label: name, type: 'text' })),
              validFor: (typed) => found.names.some((name) => name.startsWith(typed)) };
          }],
        }),
        EditorView.updateListener.of((update) => {
          if (!update.docChanged) return;
          const edited = fileBytes.edit(update);
          editsSinceMarks++;
          if (edited) onBytes(edited);
        }),
      ],
    }),
  });

  return {
    view,
    readOnly,
    // Whether the marks set last (`before`), for the text before the one edit made since,
    // stand where `after` (the problems of the text after it) would put them: CodeMirror moves
    // each mark with its text, so that holds when no mark was on a line the edit changed and
    // each problem is the one before it, on the line its text moved to. True also tells that
    // the marks now belong to this text.
    holdMarks(before, after) {
      const lines = fileBytes.lines;
      if (editsSinceMarks !== 1 || !lines || before.length !== after.length) return false;
      const lastBefore = lines.last - lines.shift;  // the last line changed, as numbered before
      const hold = before.every((p, i) => {
        const q = after[i];
        if (p.line >= lines.first && p.line <= lastBefore) return false;
        const line = p.line > lastBefore ? p.line + lines.shift : p.line;
        return q.line === line && q.column === p.column && q.severity === p.severity &&
          q.text === p.text;
      });
      if (hold) editsSinceMarks = 0;
      return hold;
    },
    setProblems(problems) {
      editsSinceMarks = 0;
      const doc = view.state.doc;
      const diagnostics = problems.filter((p) => p.line <= doc.lines).map((p) => {
        const line = doc.line(p.line);
        const from = Math.min(line.to, line.from + p.column - 1);
        return { from, to: Math.min(line.to, from + 1), severity: SEVERITY[p.severity] || 'info',
          message: p.text };
      });
      view.dispatch(setDiagnostics(view.state, diagnostics));
    },
    // Puts the cursor at `column` (1-based, a byte of the line) of `line` and scrolls to it.
    reveal(line, column) {
      const doc = view.state.doc;
      if (line < 1 || line > doc.lines) return;
      const at = doc.line(line);
      const pos = Math.min(at.to, at.from + column - 1);
      view.dispatch({ selection: { anchor: pos }, effects: EditorView.scrollIntoView(pos, { y: 'center' }) });
    },
    destroy() { view.destroy(); },
  };
}
