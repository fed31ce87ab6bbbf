// SPDX-License-Identifier: MIT
// The editable source pane: a CodeMirror editor over a file's bytes through the page's own line
// codec, so that what is saved is the file's bytes but for the edits. Bundled into the page's
// editor.js by esbuild at build time; CodeMirror's styles are written under the page's policy
// with its nonce. A character the encoding has no byte for is refused as it is typed or pasted,
// with a message naming it. The language features (go to a topic, hover, rename, quick fixes)
// are the page's to answer, at byte offsets of the file.
import { Annotation, EditorState, StateEffect, StateField } from '@codemirror/state';
import { Decoration, EditorView, hoverTooltip, keymap, lineNumbers, highlightActiveLine }
  from '@codemirror/view';
import { defaultKeymap, history, historyKeymap } from '@codemirror/commands';
import { linter, lintGutter, openLintPanel, setDiagnostics } from '@codemirror/lint';
import { autocompletion } from '@codemirror/autocomplete';
import { searchKeymap } from '@codemirror/search';
import { FileBytes, toBytes, toLines } from './codec.js';

const SEVERITY = { error: 'error', warning: 'warning' };
const TAB_STOP = 8;  // as help sources set their tabs, and the panes show them
const ASK_DELAY = 300;  // ms without new marks before the language worker is asked about them
// The line ends of a change made from whole bytes (setBytes), which are known exactly.
const exactEnds = Annotation.define();
const NO_FEATURES = { goTo() {}, hover: async () => null, rename() {}, links: async () => null,
  fixes: async () => [] };

// The references that name a topic, drawn as links; they move with the edits until the page
// tells them anew.
const setLinks = StateEffect.define();
const linkMark = Decoration.mark({ class: 'cm-topic-link',
  attributes: { title: 'Ctrl+click or F12: go to the topic' } });
const links = StateField.define({
  create: () => Decoration.none,
  update(marks, tr) {
    const found = tr.effects.find((e) => e.is(setLinks));
    return found ? found.value : marks.map(tr.changes);
  },
  provide: (field) => EditorView.decorations.from(field),
});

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
// null. Returns {view, readOnly, setProblems([{line, column, endColumn, severity, text}]),
// holdMarks(before, after), destroy()}, or null for bytes it cannot show. `features`
// ({goTo(offset), hover(offset), rename(offset), links(), fixes()}, each offset a byte of the
// file) are asked on F12 or Ctrl/Cmd-click, on hover, on F2, for the references drawn as links
// ({bytes, links: [{from, to}]}) and for the marks' quick fixes ([{title, at: the problem's
// offset, apply()}]).
export function openEditor(parent, { bytes, encoding, label, onBytes, onRefused, complete,
  features = NO_FEATURES }) {
  const shown = toLines(bytes, encoding);
  const exact = shown && (() => {
    const back = toBytes(shown.lines, shown.ends, encoding).bytes;
    return back && back.length === bytes.length && back.every((b, i) => b === bytes[i]);
  })();
  const readOnly = !exact;
  let editsSinceMarks = 0;
  let fileBytes = new FileBytes(shown ? shown.lines : [''], shown ? shown.ends : [''], encoding);
  let current = null;  // {doc, bytes}: the file's bytes for the editor's document `doc`

  // How many bytes of the file a text of one line takes: a byte a character in an 8-bit
  // encoding (a control picture and the line feed's too).
  const byteLength = (text) =>
    encoding === 'utf8' ? toBytes([text], [''], encoding).bytes.length : text.length;
  const END_BYTES = { crlf: 2, cr: 1, '': 0 };
  // Where each line starts in the file's bytes, for the document `doc`.
  let starts = { doc: null, at: [] };
  const lineStarts = (doc) => {
    if (starts.doc === doc) return starts.at;
    const at = [0];
    let n = 0;
    let i = 0;
    for (const iter = doc.iterLines(); !iter.next().done; i++) {
      n += byteLength(iter.value) + END_BYTES[fileBytes.ends[i] ?? ''];
      at.push(n);
    }
    starts = { doc, at };
    return at;
  };
  // The document position of byte `offset` of the file.
  const posAt = (state, offset) => {
    const at = lineStarts(state.doc);
    let lo = 0;
    let hi = state.doc.lines - 1;
    while (lo < hi) {
      const mid = (lo + hi + 1) >> 1;
      if (at[mid] <= offset) lo = mid; else hi = mid - 1;
    }
    const line = state.doc.line(lo + 1);
    const within = offset - at[lo];
    if (encoding !== 'utf8') return line.from + Math.min(within, line.length);
    let i = 0;
    for (let n = 0; i < line.length && n < within;) {
      const c = String.fromCodePoint(line.text.codePointAt(i));
      n += byteLength(c);
      i += c.length;
    }
    return line.from + i;
  };
  // The document position of `column` (1-based, a byte of the line) of line `number`, kept
  // within the line: under UTF-8 a character may take more than one byte.
  const posOfColumn = (state, number, column) => {
    const line = state.doc.line(number);
    return Math.min(line.to, posAt(state, lineStarts(state.doc)[number - 1] + column - 1));
  };
  // The byte of the file at document position `pos`.
  const offsetAt = (state, pos) => {
    const line = state.doc.lineAt(pos);
    return lineStarts(state.doc)[line.number - 1] + byteLength(line.text.slice(0, pos - line.from));
  };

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
        lineNumbers(), highlightActiveLine(), history(), lintGutter(), linter(null), links,
        keymap.of([
          { key: 'F12', run: (v) => { features.goTo(offsetAt(v.state, v.state.selection.main.head)); return true; } },
          { key: 'F2', run: (v) => {
            if (!readOnly) features.rename(offsetAt(v.state, v.state.selection.main.head));
            return true;
          } },
          // The problems as a list, each with its quick fixes, by the keyboard (the page keeps
          // F8 for its own list).
          { key: 'Mod-Shift-m', run: openLintPanel },
          ...defaultKeymap, ...historyKeymap, ...searchKeymap]),
        // Ctrl-click (Cmd-click) goes to the topic rather than adding a cursor.
        EditorView.domEventHandlers({
          mousedown(event, v) {
            if (!(event.ctrlKey || event.metaKey) || event.button !== 0) return false;
            const pos = v.posAtCoords({ x: event.clientX, y: event.clientY });
            if (pos === null) return false;
            event.preventDefault();
            features.goTo(offsetAt(v.state, pos));
            return true;
          },
        }),
        hoverTooltip(async (v, pos) => {
          const found = await features.hover(offsetAt(v.state, pos));
          return found && { pos, above: true, create: () => ({ dom: hoverBox(found) }) };
        }),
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
          const exact = update.transactions.map((tr) => tr.annotation(exactEnds)).find(Boolean);
          let edited;
          if (exact) {
            // Whole bytes were put in: their lines are encoded afresh, and no mark holds.
            fileBytes = new FileBytes(update.state.doc.toJSON(), exact, encoding);
            edited = fileBytes.bytes;
            editsSinceMarks = 2;
          } else {
            edited = fileBytes.edit(update);
            editsSinceMarks++;
          }
          if (!edited) return;
          current = { doc: update.state.doc, bytes: edited };
          onBytes(edited);
        }),
      ],
    }),
  });

  // The file's bytes as the editor now holds them: the same array until the next edit.
  current = { doc: view.state.doc, bytes };
  const currentBytes = () => {
    if (current.doc !== view.state.doc) {
      current = { doc: view.state.doc, bytes: toBytes(view.state.doc.toJSON(), fileBytes.ends, encoding).bytes };
    }
    return current.bytes;
  };
  let problemsAsked = 0;
  const refreshLinks = () => {
    const state = view.state;
    features.links().then((found) => {
      if (!found || view.state.doc !== state.doc || found.bytes !== currentBytes()) return;
      const marks = found.links.map(({ from, to }) => [posAt(state, from), posAt(state, to)])
        .filter(([from, to]) => from < to).map(([from, to]) => linkMark.range(from, to));
      view.dispatch({ effects: setLinks.of(Decoration.set(marks, true)) });
    });
  };

  // The editor's diagnostics for `problems` of the text it now holds, each over the bytes the
  // checker names: from its column to one before its end column, or the one byte at its column
  // where it names no end. {shown: the problems on lines the text has, diagnostics: theirs}.
  const toDiagnostics = (problems) => {
    const doc = view.state.doc;
    const shown = problems.filter((p) => p.line <= doc.lines);
    // Each mark from the problem's column to one before its end column, or over the one
    // character at its column where the checker names no end.
    const diagnostics = shown.map((p) => {
      const from = posOfColumn(view.state, p.line, p.column);
      const end = p.endColumn > p.column ? posOfColumn(view.state, p.line, p.endColumn) : from;
      const to = Math.min(Math.max(end, from + 1), doc.line(p.line).to);
      return { from, to, severity: SEVERITY[p.severity] || 'info', message: p.text };
    });
    return { shown, diagnostics };
  };
  // The links and the quick fixes of the marks `problems` are asked of the language worker once
  // the typing pauses, not at every key: its answers, and its reading the file again, would
  // compete with the next key's result. An edit made meanwhile gets marks, and asks, anew.
  let askTimer = 0;
  const askLater = (problems) => {
    const asked = ++problemsAsked;
    const { doc } = view.state;
    clearTimeout(askTimer);
    askTimer = setTimeout(() => {
      if (view.state.doc !== doc) return;
      refreshLinks();
      const { shown, diagnostics } = toDiagnostics(problems);
      if (readOnly || !diagnostics.length) return;
      const state = view.state;
      features.fixes().then((fixes) => {
        if (asked !== problemsAsked || view.state.doc !== state.doc || !fixes.length) return;
        const at = lineStarts(state.doc);
        const withFixes = diagnostics.map((d, i) => {
          const p = shown[i];
          const offset = at[p.line - 1] + p.column - 1;
          const actions = fixes.filter((f) => f.at === offset)
            .map((f) => ({ name: f.title, apply: () => f.apply() }));
          return actions.length ? { ...d, actions } : d;
        });
        view.dispatch(setDiagnostics(view.state, withFixes));
      });
    }, ASK_DELAY);
  };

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
      if (hold) {
        editsSinceMarks = 0;
        askLater(after);
      }
      return hold;
    },
    // The problems as marks; then, once the typing pauses, each with its quick fixes.
    setProblems(problems) {
      editsSinceMarks = 0;
      view.dispatch(setDiagnostics(view.state, toDiagnostics(problems).diagnostics));
      askLater(problems);
    },
    bytes: currentBytes,
    // Puts `next` (the file's bytes, in the same encoding) in the editor as one edit of the
    // part that differs, its line ends exactly those of `next`.
    setBytes(next) {
      const lines = toLines(next, encoding);
      if (!lines || readOnly) return;
      const before = view.state.doc.toString();
      const after = lines.lines.join('\n');
      let from = 0;
      while (from < before.length && from < after.length && before[from] === after[from]) from++;
      let tail = 0;
      while (tail < before.length - from && tail < after.length - from &&
        before[before.length - 1 - tail] === after[after.length - 1 - tail]) tail++;
      view.dispatch({ changes: { from, to: before.length - tail, insert: after.slice(from, after.length - tail) },
        annotations: exactEnds.of(lines.ends) });
    },
    cursor: () => view.state.selection.main.head,
    setCursor(pos) {
      const at = Math.min(pos, view.state.doc.length);
      view.dispatch({ selection: { anchor: at }, effects: EditorView.scrollIntoView(at, { y: 'center' }) });
      view.focus();
    },
    // Puts the cursor at `column` (1-based, a byte of the line) of `line` and scrolls to it.
    reveal(line, column) {
      if (line < 1 || line > view.state.doc.lines) return;
      const pos = posOfColumn(view.state, line, column);
      view.dispatch({ selection: { anchor: pos }, effects: EditorView.scrollIntoView(pos, { y: 'center' }) });
    },
    destroy() {
      clearTimeout(askTimer);
      view.destroy();
    },
  };
}

// A hover's box: the converted line, then the sentences about it, their `quoted` parts as code.
function hoverBox({ converted, notes }) {
  const box = document.createElement('div');
  box.className = 'hover-line';
  const line = document.createElement('pre');
  line.textContent = converted;
  box.append(line);
  for (const note of notes) {
    const p = document.createElement('p');
    note.split('`').forEach((part, i) => {
      if (i % 2 === 0) {
        p.append(document.createTextNode(part));
      } else {
        const code = document.createElement('code');
        code.textContent = part;
        p.append(code);
      }
    });
    box.append(p);
  }
  return box;
}
